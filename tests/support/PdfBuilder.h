// Builds small PDF files for tests: objects are given as PDF source text, the builder numbers
// them, writes the cross-reference table with exact offsets and the trailer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#ifdef HARVEL_HAVE_ZLIB
#include <zlib.h>
#endif

namespace testpdf {

class PdfBuilder {
public:
  // Reserves the next object number; fill it later with set().
  int reserve() { return nextNum++; }

  // Adds an object whose body is PDF source (without "N 0 obj"/"endobj"); returns its number.
  int add(const std::string &body) {
    int num = reserve();
    set(num, body);
    return num;
  }

  void set(int num, const std::string &body) { bodies[num] = body; }

  // Adds a stream object: `dict` holds the entries without Length, e.g. "/Filter /FlateDecode".
  int addStream(const std::string &dict, const std::string &data) {
    return add("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream");
  }

#ifdef HARVEL_HAVE_ZLIB
  static std::string deflate(const std::string &data, int level = 6) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef *>(&out[0]), &size,
              reinterpret_cast<const Bytef *>(data.data()), data.size(), level);
    out.resize(size);
    return out;
  }
#endif

  // A catalog with one page per content text; `resources` is the page's resource dictionary.
  // Returns the finished file.
  std::string buildPages(const std::vector<std::string> &contents,
                         const std::string &resources = "<< >>",
                         const std::string &mediaBox = "[0 0 612 792]") {
    int catalog = reserve();
    int pages = reserve();
    std::string kids;
    for (const std::string &content : contents) {
      int stream = addStream("", content);
      int page = add("<< /Type /Page /Parent " + ref(pages) + " /MediaBox " + mediaBox +
                     " /Resources " + resources + " /Contents " + ref(stream) + " >>");
      kids += ref(page) + " ";
    }
    set(pages,
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
    set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    return finish(catalog);
  }

  // Writes header, objects, xref and trailer; `extraTrailer` adds trailer entries.
  std::string finish(int root, const std::string &extraTrailer = "") const {
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::map<int, size_t> offsets;
    for (const auto &entry : bodies) {
      offsets[entry.first] = out.size();
      out += std::to_string(entry.first) + " 0 obj\n" + entry.second + "\nendobj\n";
    }
    size_t xrefPos = out.size();
    int size = nextNum;
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int num = 1; num < size; ++num) {
      char line[32];
      auto it = offsets.find(num);
      if (it == offsets.end())
        std::snprintf(line, sizeof line, "0000000000 65535 f \n");
      else
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + ref(root) + " " +
           extraTrailer + " >>\nstartxref\n" + std::to_string(xrefPos) + "\n%%EOF\n";
    return out;
  }

  // Like finish(), with every object that is not a stream packed into one object stream and a
  // cross-reference stream in place of the table (both unfiltered).
  std::string finishCompressed(int root) const;

  static std::string ref(int num) {
    return std::to_string(num) + " 0 R";
  }

private:
  int nextNum = 1;
  std::map<int, std::string> bodies;
};

// Assembles a file piece by piece for tests of cross-reference reading: objects at recorded
// offsets, classic sections and cross-reference streams written from those offsets, and any
// damage added by hand in between. Streams are written unfiltered, so no encoder is needed.
class RawPdf {
public:
  // One cross-reference stream entry: type 0 free, 1 in the file, 2 in an object stream.
  struct Entry {
    int type;
    uint32_t field2;
    int field3;
  };
  using Section = std::pair<int, std::vector<Entry>>; // first object number, its entries

  std::string data = "%PDF-1.5\n";
  std::map<int, size_t> offsets;

  size_t pos() const { return data.size(); }
  RawPdf &raw(const std::string &text) {
    data += text;
    return *this;
  }
  // "num gen obj", the body, "endobj".
  RawPdf &obj(int num, const std::string &body, int gen = 0) {
    offsets[num] = data.size();
    data += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
    return *this;
  }
  // A stream body with an exact Length; `dict` holds the other entries.
  static std::string stream(const std::string &dict, const std::string &bytes) {
    return "<< " + dict + " /Length " + std::to_string(bytes.size()) + " >>\nstream\n" + bytes +
           "\nendstream";
  }
  // The body of an object stream holding `members` (object number, text) in order.
  static std::string objectStream(const std::vector<std::pair<int, std::string>> &members,
                                  const std::string &extraDict = "") {
    std::string head, tail;
    for (const auto &member : members) {
      head += std::to_string(member.first) + " " + std::to_string(tail.size()) + " ";
      tail += member.second + "\n";
    }
    return stream("/Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                      std::to_string(head.size()) + " " + extraDict,
                  head + tail);
  }

  // A classic section: "xref", one subsection per run of consecutive numbers in `nums` (0 is the
  // head of the free list, numbers never added are written free), "trailer" and the dictionary
  // with `trailerEntries`. Returns the section's position.
  size_t table(std::vector<int> nums, const std::string &trailerEntries) {
    size_t at = data.size();
    data += "xref\n";
    for (size_t i = 0; i < nums.size();) {
      size_t j = i + 1;
      while (j < nums.size() && nums[j] == nums[j - 1] + 1)
        ++j;
      data += std::to_string(nums[i]) + " " + std::to_string(j - i) + "\n";
      for (size_t k = i; k < j; ++k)
        data += tableLine(nums[k]);
      i = j;
    }
    data += "trailer\n<< " + trailerEntries + " >>\n";
    return at;
  }
  std::string tableLine(int num) const {
    char line[32];
    auto it = offsets.find(num);
    if (num == 0 || it == offsets.end())
      std::snprintf(line, sizeof line, "0000000000 65535 f \n");
    else
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
    return line;
  }

  // The entry for object `num` as placed in the file so far.
  Entry inFile(int num) const { return {1, static_cast<uint32_t>(offsets.at(num)), 0}; }

  // Cross-reference stream object `num` with W [1 4 2], unfiltered, listing `sections` in an
  // Index array; `extraDict` adds entries (Root, Prev, ...). Returns its position.
  size_t xrefStream(int num, const std::vector<Section> &sections,
                    const std::string &extraDict = "", const std::string &widths = "[1 4 2]") {
    std::string bytes, index;
    int size = 0;
    for (const Section &section : sections) {
      index += std::to_string(section.first) + " " + std::to_string(section.second.size()) + " ";
      size = std::max<int>(size, section.first + static_cast<int>(section.second.size()));
      for (const Entry &e : section.second) {
        bytes += static_cast<char>(e.type);
        for (int shift = 24; shift >= 0; shift -= 8)
          bytes += static_cast<char>((e.field2 >> shift) & 0xFF);
        bytes += static_cast<char>((e.field3 >> 8) & 0xFF);
        bytes += static_cast<char>(e.field3 & 0xFF);
      }
    }
    size_t at = data.size();
    obj(num, stream("/Type /XRef /Size " + std::to_string(size) + " /W " + widths + " /Index [" +
                        index + "] " + extraDict,
                    bytes));
    return at;
  }

  RawPdf &startxref(size_t at) {
    data += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    return *this;
  }
};

inline std::string PdfBuilder::finishCompressed(int root) const {
  RawPdf pdf;
  std::vector<std::pair<int, std::string>> packed;
  for (const auto &entry : bodies) {
    if (entry.second.find("\nstream\n") != std::string::npos)
      pdf.obj(entry.first, entry.second);
    else
      packed.push_back(entry);
  }
  int objStm = nextNum;
  pdf.obj(objStm, RawPdf::objectStream(packed));
  std::vector<RawPdf::Entry> entries(objStm + 1, RawPdf::Entry{0, 0, 0});
  entries[0].field3 = 65535;
  for (const auto &entry : pdf.offsets)
    entries[entry.first] = pdf.inFile(entry.first);
  for (size_t i = 0; i < packed.size(); ++i)
    entries[packed[i].first] = {2, static_cast<uint32_t>(objStm), static_cast<int>(i)};
  pdf.startxref(pdf.xrefStream(objStm + 1, {{0, entries}}, "/Root " + ref(root)));
  return pdf.data;
}

} // namespace testpdf
