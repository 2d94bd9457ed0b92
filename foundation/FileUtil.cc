/*
 * Wraps POSIX calls for paths, temporary files, line reading and directory listings. The path
 * functions edit a DynString in place or return a new one, and links or ".." parts already inside
 * a path are not resolved. joinPath serves both createTempFile and DirItem, while toAbsolutePath
 * builds on homeDirectory and currentDirectory. DirList holds one directory stream, whose position
 * readNext advances and restart resets.
 */
#include "foundation/FileUtil.h"

#include "foundation/DynString.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

DynString *homeDirectory() {
  if (const char *home = std::getenv("HOME"))
    return new DynString(home);
  // A USER without an entry in the database ends at ".", with no second try by user id.
  const char *user = std::getenv("USER");
  struct passwd *entry = user ? getpwnam(user) : getpwuid(getuid());
  if (entry && entry->pw_dir)
    return new DynString(entry->pw_dir);
  return new DynString(".");
}

DynString *currentDirectory() {
  char buffer[513];
  // Fails for a path over 512 bytes, which then gives the empty string.
  if (!getcwd(buffer, sizeof buffer))
    return new DynString();
  return new DynString(buffer);
}

DynString *joinPath(DynString *path, const char *name) {
  if (std::strcmp(name, ".") == 0)
    return path;
  if (std::strcmp(name, "..") == 0) {
    // Starting at length - 2 skips a trailing "/": "/a/b/" is cut at index 2 to "/a". "/a" finds
    // its slash at 0 and becomes "/", while "a" finds none and becomes "..".
    int slash = path->length() - 2;
    while (slash >= 0 && path->byteAt(slash) != '/')
      --slash;
    if (slash >= 1) {
      path->erase(slash, path->length() - slash);
    } else {
      bool rooted = path->length() > 0 && path->byteAt(0) == '/';
      path->clear().append(rooted ? "/" : "..");
    }
    return path;
  }
  if (path->length() > 0 && path->byteAt(path->length() - 1) != '/')
    path->appendChar('/');
  return &path->append(name);
}

DynString *directoryOfPath(const char *path) {
  const char *slash = std::strrchr(path, '/');
  if (!slash)
    return new DynString();
  return new DynString(path, static_cast<int>(slash - path));
}

bool isRootedPath(const char *path) {
  return path[0] == '/';
}

DynString *toAbsolutePath(DynString *path) {
  if (path->length() > 0 && path->byteAt(0) == '~') {
    if (path->length() == 1 || path->byteAt(1) == '/') {
      DynString *home = homeDirectory();
      path->erase(0, 1).insert(0, *home);
      delete home;
      return path;
    }
    // The user name runs to the next "/" or the end; at most 512 bytes of it are looked up.
    const char *text = path->text();
    const char *end = std::strchr(text + 1, '/');
    // For "~user/doc" this is 4, so 5 bytes are replaced and "/doc" stays behind the home
    // directory.
    int nameLength = end ? static_cast<int>(end - text - 1) : path->length() - 1;
    char user[513];
    int copied = nameLength < 512 ? nameLength : 512;
    std::memcpy(user, text + 1, copied);
    user[copied] = '\0';
    if (struct passwd *entry = getpwnam(user)) {
      if (entry->pw_dir)
        path->erase(0, 1 + nameLength).insert(0, entry->pw_dir);
    }
    return path;
  }
  if (isRootedPath(path->text()))
    return path;
  DynString *cwd = currentDirectory();
  // Built from back to front: in "/tmp", "a/b" becomes "/a/b" and then "/tmp/a/b".
  if (cwd->length() > 0)
    path->insert(0, '/').insert(0, *cwd);
  delete cwd;
  return path;
}

time_t fileModTime(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0)
    return 0;
  return st.st_mtime;
}

bool createTempFile(DynString **name, FILE **file, const char *mode, const char *extension) {
  const char *dir = std::getenv("TMPDIR");
  DynString *pattern = new DynString(dir && *dir ? dir : "/tmp");
  joinPath(pattern, "harvel-XXXXXX");
  // The X's must stand right before the suffix, whose length mkstemps is given; it writes the
  // final name over them in this same buffer.
  int suffix = 0;
  if (extension) {
    pattern->append(extension);
    suffix = static_cast<int>(std::strlen(extension));
  }
  // mkstemps creates the file with O_EXCL and mode 0600, so no other file is ever opened.
  int fd = mkstemps(pattern->text(), suffix);
  if (fd < 0) {
    delete pattern;
    return false;
  }
  FILE *opened = fdopen(fd, mode);
  if (!opened) {
    close(fd);
    unlink(pattern->text());
    delete pattern;
    return false;
  }
  *name = pattern;
  *file = opened;
  return true;
}

char *readLine(char *buffer, int size, FILE *file) {
  if (size < 2) {
    if (size == 1)
      buffer[0] = '\0';
    return nullptr;
  }
  int stored = 0;
  while (stored < size - 1) {
    int c = std::fgetc(file);
    if (c == EOF)
      break;
    buffer[stored++] = static_cast<char>(c);
    if (c == '\n')
      break;
    if (c == '\r') {
      // A CR may begin a CR LF, so one byte is read ahead and put back when it is not an LF or no
      // longer fits. With size 3, "a" CR LF arrives as "a" CR, and the LF comes alone from the
      // next call.
      int next = std::fgetc(file);
      if (next == '\n' && stored < size - 1)
        buffer[stored++] = '\n';
      else if (next != EOF)
        std::ungetc(next, file);
      break;
    }
  }
  buffer[stored] = '\0';
  return stored > 0 ? buffer : nullptr;
}

static bool isDosDeviceName(const char *name) {
  // The part before the first "." decides: "CON.txt" opens the console as well.
  char stem[8];
  int n = 0;
  for (; name[n] && name[n] != '.'; ++n) {
    // A fifth byte before the dot rules out every device name, so at most four bytes and the NUL
    // enter stem.
    if (n >= 4)
      return false;
    stem[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[n])));
  }
  stem[n] = '\0';
  static const char *const devices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char *device : devices)
    if (std::strcmp(stem, device) == 0)
      return true;
  return n == 4 && (std::strncmp(stem, "COM", 3) == 0 || std::strncmp(stem, "LPT", 3) == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool isPlainFileName(const DynString *name) {
  const char *text = name->text();
  int length = name->length();
  // The length test must come first: the tests below stop at the first NUL and would judge such a
  // name by its front part only.
  if (length == 0 || static_cast<int>(std::strlen(text)) != length)
    return false;
  if (std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0)
    return false;
  if (std::strpbrk(text, "/\\:"))
    return false;
  return !isDosDeviceName(text);
}

FILE *openRegularFile(const char *path, const char *mode) {
  FILE *file = std::fopen(path, mode);
  if (!file)
    return nullptr;
  struct stat st;
  // Asks the open stream, not the path, so the answer holds for the very file that is returned.
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

DirItem::DirItem(const char *dirPath, const char *itemName, bool statEntries)
    : name(new DynString(itemName)), directory(false) {
  if (statEntries) {
    DynString full(dirPath);
    joinPath(&full, itemName);
    struct stat st;
    // stat follows links, so a link to a directory counts as one; a failed stat gives false.
    directory = stat(full.text(), &st) == 0 && S_ISDIR(st.st_mode);
  }
}

DirItem::~DirItem() {
  delete name;
}

DirList::DirList(const char *dirPath, bool statEntries)
    : path(new DynString(dirPath)), statEntries(statEntries), handle(opendir(dirPath)) {}

DirList::~DirList() {
  if (handle)
    closedir(static_cast<DIR *>(handle));
  delete path;
}

DirItem *DirList::readNext() {
  if (!handle)
    return nullptr;
  struct dirent *entry = readdir(static_cast<DIR *>(handle));
  // One skip is enough as a directory lists "." once; ".." is passed on. The entry belongs to the
  // stream, so DirItem copies its name.
  if (entry && std::strcmp(entry->d_name, ".") == 0)
    entry = readdir(static_cast<DIR *>(handle));
  if (!entry)
    return nullptr;
  return new DirItem(path->text(), entry->d_name, statEntries);
}

void DirList::restart() {
  if (handle)
    rewinddir(static_cast<DIR *>(handle));
}
