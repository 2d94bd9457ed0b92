// File, directory and path helpers over the platform's services: the home directory, "/"-joined
// paths, line reading with any line end, directory listings and temporary files. None of them
// report errors; failures show in their results.
#pragma once

#include <cstdio>
#include <ctime>

class DynString;

// A new string: HOME when set; else the home directory of the user-database entry named by USER
// (or, with USER unset, of the current user id); else ".". The caller owns it.
DynString *homeDirectory();

// A new string with the current working directory, empty when it cannot be read. The caller
// owns it.
DynString *currentDirectory();

// Appends one component to `path` in place and returns it: "." changes nothing, ".." removes the
// last component (a trailing "/" ignored; "/" stays "/", a relative path with one component
// becomes ".."), any other name is appended after a "/" when the path needs one.
DynString *joinPath(DynString *path, const char *name);

// A new string with everything before the last "/" of `path`, empty when there is none.
DynString *directoryOfPath(const char *path);

// True when `path` begins with "/".
bool isRootedPath(const char *path);

// Makes `path` absolute in place and returns it: a leading "~" or "~user" becomes that home
// directory (an unknown user leaves the path as it is); a relative path gets the current
// directory in front, unless that cannot be read.
DynString *toAbsolutePath(DynString *path);

// The file's modification time, 0 when its status cannot be read.
time_t fileModTime(const char *path);

// Creates a new file exclusively (owner read and write only) in the temporary folder, its name
// ending in `extension` when one is given, and opens it with `mode`. On success *name (owned by
// the caller) and *file (the caller closes it) are set and the answer is true; on failure both
// stay untouched, and a file this call created is removed again.
bool createTempFile(DynString **name, FILE **file, const char *mode, const char *extension);

// Reads one line of `file` into `buffer`, keeping its end (LF, CR or CR LF); at most size - 1
// bytes are stored, so a longer line arrives in pieces. The buffer is NUL-terminated. Gives the
// buffer, or null at the end of the file or when `size` is below 2 (nothing can be stored).
char *readLine(char *buffer, int size, FILE *file);

// True when `name`, which may come from a document, can only name a file inside the directory it
// is joined to: not empty, not "." or "..", no "/", "\\", ":" or NUL byte, and not a DOS device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension, in any case).
bool isPlainFileName(const DynString *name);

// Opens `path` with `mode` when it is a regular file (not a directory or a device); null
// otherwise. The caller closes the file.
FILE *openRegularFile(const char *path, const char *mode);

// One entry of a directory listing.
class DirItem {
public:
  // With `statEntries`, the entry (`dirPath` joined with `name`) is looked at to fill
  // isDirectory(); `name` is copied.
  DirItem(const char *dirPath, const char *name, bool statEntries);
  ~DirItem();
  DirItem(const DirItem &) = delete;
  DirItem &operator=(const DirItem &) = delete;

  // The entry's name; owned by the item.
  const DynString *getName() const { return name; }
  // Set when the entry was looked at and is a directory.
  bool isDirectory() const { return directory; }

private:
  DynString *name;
  bool directory;
};

// An open directory, read entry by entry.
class DirList {
public:
  // Opens `path` (copied); a directory that cannot be opened lists nothing.
  DirList(const char *path, bool statEntries);
  // Closes the directory.
  ~DirList();
  DirList(const DirList &) = delete;
  DirList &operator=(const DirList &) = delete;

  // A new item for the next entry other than ".", owned by the caller; null at the end or when
  // the directory is not open.
  DirItem *readNext();
  // Starts the listing again from its first entry.
  void restart();

private:
  DynString *path;
  bool statEntries;
  void *handle; // the platform's DIR, or null
};
