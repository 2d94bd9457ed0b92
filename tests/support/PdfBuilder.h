// Builds small PDF files for tests: objects are given as PDF source text, the builder numbers
// them, writes the cross-reference table with exact offsets and the trailer.
#pragma once

#include <cstdio>
#include <map>
#include <string>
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

  static std::string ref(int num) {
    return std::to_string(num) + " 0 R";
  }

private:
  int nextNum = 1;
  std::map<int, std::string> bodies;
};

} // namespace testpdf
