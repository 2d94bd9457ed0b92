// Where the readers of CMaps, ToUnicode CMaps and unicodeMap files get their files from: the
// settings store implements it from its configured directories and files. The names come from
// documents; an implementation never lets one reach a file outside what it was configured with.
#pragma once

#include <cstdio>

class DynString;

class EncodingFileFinder {
public:
  virtual ~EncodingFileFinder() = default;
  // Each gives an open file that the caller closes, or null when there is none; none reports.
  // The CMap file `cMapName` of the collection.
  virtual FILE *openCMapFile(const DynString *collection, const DynString *cMapName) = 0;
  // The ToUnicode CMap file that a usecmap names.
  virtual FILE *openToUnicodeFile(const DynString *cMapName) = 0;
  // The unicodeMap file of an output encoding.
  virtual FILE *openUnicodeMapFile(const DynString *encodingName) = 0;
};
