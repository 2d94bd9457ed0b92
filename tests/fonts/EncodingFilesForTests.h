// An EncodingFileFinder over plain folders for the tests of the CMap, ToUnicode and unicodeMap
// readers: CMaps from <cmapRoot>/<collection>/<name>, ToUnicode CMaps from <toUnicodeDir>/<name>,
// unicodeMap files from a table. It counts the files it opens.
#pragma once

#include "fonts/EncodingFileFinder.h"
#include "foundation/DynString.h"

#include <cstdio>
#include <map>
#include <string>

class FolderFileFinder : public EncodingFileFinder {
public:
  std::string cmapRoot;
  std::string toUnicodeDir;
  std::map<std::string, std::string> unicodeMapFiles;
  int opened = 0;

  FILE *openCMapFile(const DynString *collection, const DynString *cMapName) override {
    return open(cmapRoot + "/" + collection->text() + "/" + cMapName->text());
  }
  FILE *openToUnicodeFile(const DynString *cMapName) override {
    return open(toUnicodeDir + "/" + cMapName->text());
  }
  FILE *openUnicodeMapFile(const DynString *encodingName) override {
    auto found = unicodeMapFiles.find(encodingName->text());
    return found == unicodeMapFiles.end() ? nullptr : open(found->second);
  }

private:
  FILE *open(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "r");
    opened += file != nullptr;
    return file;
  }
};
