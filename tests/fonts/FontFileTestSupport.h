// Shared pieces of the font-file tests: the oracle's line format (tests/data/fonts/font_oracle.py,
// which reads fonts with fontTools), the CFF table of an OpenType file, and a builder of small CFF
// fonts for the cases real fonts do not show.
#pragma once

#include "support/TestFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

namespace fonttest {

inline std::string fixture(const std::string &name) {
  return std::string(HARVEL_TEST_DATA) + "/fonts/" + name;
}

// The encoding lines of the oracle's format: codes whose name is neither null nor ".notdef".
inline std::string encodingLines(const char *const *encoding) {
  std::string out;
  for (int code = 0; encoding && code < 256; ++code)
    if (encoding[code] && std::string(encoding[code]) != ".notdef")
      out += "encoding " + std::to_string(code) + " " + encoding[code] + "\n";
  return out;
}

// Whether /usr/bin/python3 can import fontTools (the live comparisons need it).
inline bool haveFontTools() {
  static int have = -1;
  if (have < 0)
    have = std::system("/usr/bin/python3 -c 'import fontTools' >/dev/null 2>&1") == 0;
  return have == 1;
}

// What the oracle prints for `path` read as `kind` ("type1" or "cff").
inline std::string oracle(const std::string &kind, const std::string &path) {
  std::string cmd = "/usr/bin/python3 '" + fixture("font_oracle.py") + "' " + kind + " '" + path +
                    "' 2>/dev/null";
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Files in `folder` whose names end with one of `suffixes`, sorted.
inline std::vector<std::string> filesWithSuffix(const std::string &folder,
                                                const std::vector<std::string> &suffixes) {
  std::vector<std::string> files;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      for (const std::string &s : suffixes)
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
          files.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline uint32_t be32(const std::string &d, size_t at) {
  if (at + 4 > d.size())
    return 0;
  return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 |
         uint32_t(uint8_t(d[at + 2])) << 8 | uint8_t(d[at + 3]);
}

// The bytes of table `tag` of an sfnt file (the first font of a collection); empty when absent.
inline std::string sfntTable(const std::string &file, const char *tag) {
  size_t start = file.compare(0, 4, "ttcf") == 0 ? be32(file, 12) : 0;
  if (start + 12 > file.size())
    return "";
  int count = uint8_t(file[start + 4]) << 8 | uint8_t(file[start + 5]);
  for (int i = 0; i < count; ++i) {
    size_t rec = start + 12 + 16 * size_t(i);
    if (rec + 16 > file.size())
      break;
    if (file.compare(rec, 4, tag) == 0) {
      size_t off = be32(file, rec + 8), len = be32(file, rec + 12);
      return off + len <= file.size() ? file.substr(off, len) : "";
    }
  }
  return "";
}

// DICT operand: a 32-bit integer in its five-byte form, so a DICT's size does not depend on the
// offsets it holds.
inline std::string dictInt(int v) {
  std::string s(1, char(29));
  for (int shift = 24; shift >= 0; shift -= 8)
    s.push_back(char(uint32_t(v) >> shift));
  return s;
}

inline std::string dictOp(int op) {
  return op >= 0x0C00 ? std::string{char(12), char(op & 0xFF)} : std::string(1, char(op));
}

// An INDEX of `entries` with 1-byte offsets when they fit, else 4-byte ones.
inline std::string cffIndex(const std::vector<std::string> &entries) {
  std::string out;
  size_t n = entries.size();
  out.push_back(char(n >> 8));
  out.push_back(char(n));
  if (n == 0)
    return out;
  size_t total = 1;
  for (const std::string &e : entries)
    total += e.size();
  int size = total < 256 ? 1 : 4;
  out.push_back(char(size));
  size_t offset = 1;
  auto put = [&](size_t v) {
    for (int i = size - 1; i >= 0; --i)
      out.push_back(char(v >> (8 * i)));
  };
  put(offset);
  for (const std::string &e : entries)
    put(offset += e.size());
  for (const std::string &e : entries)
    out += e;
  return out;
}

// A small CFF font: header, Name, Top DICT, String and Global Subr INDEXes, CharStrings, then the
// charset, encoding and Private DICT when given (else the offsets below are used as they stand).
struct CffFont {
  std::string name = "Test";
  std::string topDictStart; // DICT bytes before the offsets (for example ROS)
  std::vector<std::string> strings;
  std::vector<std::string> globalSubrs;
  std::vector<std::string> charStrings = {"\x0e"}; // one endchar glyph
  std::string charset;                             // raw bytes; empty: charsetOffset
  int charsetOffset = 0;
  std::string encoding; // raw bytes; empty: encodingOffset
  int encodingOffset = 0;
  std::string privateDict; // DICT bytes; empty: none
  std::string fdSelect;    // raw bytes placed after the Private DICT; empty: none
  bool withCharStrings = true;

  std::string build() const {
    std::string head = std::string{1, 0, 4, 1} + cffIndex({name});
    // The Top DICT has the same size whatever the offsets, so its INDEX is sized first.
    auto topDict = [&](int charStringsAt, int charsetAt, int encodingAt, int privateAt,
                       int fdSelectAt) {
      std::string d = topDictStart;
      d += dictInt(charsetAt) + dictOp(15) + dictInt(encodingAt) + dictOp(16);
      if (withCharStrings)
        d += dictInt(charStringsAt) + dictOp(17);
      if (!privateDict.empty())
        d += dictInt(int(privateDict.size())) + dictInt(privateAt) + dictOp(18);
      if (!fdSelect.empty())
        d += dictInt(fdSelectAt) + dictOp(0x0C25);
      return d;
    };
    std::string rest = cffIndex(strings) + cffIndex(globalSubrs);
    size_t topSize = cffIndex({topDict(0, 0, 0, 0, 0)}).size();
    int at = int(head.size() + topSize + rest.size());
    int charStringsAt = at;
    std::string body = cffIndex(charStrings);
    int charsetAt = charset.empty() ? charsetOffset : at + int(body.size());
    body += charset;
    int encodingAt = encoding.empty() ? encodingOffset : at + int(body.size());
    body += encoding;
    int privateAt = at + int(body.size());
    body += privateDict;
    int fdSelectAt = at + int(body.size());
    body += fdSelect;
    return head + cffIndex({topDict(charStringsAt, charsetAt, encodingAt, privateAt, fdSelectAt)}) +
           rest + body;
  }
};

} // namespace fonttest
