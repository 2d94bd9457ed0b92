// The system's one string type: bytes with an explicit length (NULs allowed) and a NUL kept after
// the last byte, so text() can go to functions that expect terminated text. The buffer grows in
// coarse steps (multiples of 8 below 256 bytes, of 256 above) and never shrinks.
#pragma once

class DynString {
public:
  DynString();
  explicit DynString(const char *text);
  DynString(const char *bytes, int count);
  // `count` bytes of `other` from `start`; the caller keeps both within `other`.
  DynString(const DynString &other, int start, int count);
  DynString(const DynString &other);
  // The bytes of `first` followed by those of `second`.
  DynString(const DynString &first, const DynString &second);
  DynString &operator=(const DynString &other);
  ~DynString();

  // The decimal text of `value`; the caller owns the new string.
  static DynString *fromInt(int value);

  int length() const { return len; }
  // The buffer, NUL-terminated (earlier NULs possible); valid until the next change.
  char *text() { return chars; }
  const char *text() const { return chars; }
  // Byte i; the caller keeps 0 <= i < length().
  char byteAt(int i) const;

  // Every change returns the string itself. Positions are the caller's to keep within
  // 0..length(); only erase clips its count.
  DynString &clear();
  DynString &appendChar(char c);
  DynString &append(const DynString &other);
  DynString &append(const char *text);
  DynString &append(const char *bytes, int count);
  DynString &insert(int pos, char c);
  DynString &insert(int pos, const DynString &other);
  DynString &insert(int pos, const char *text);
  DynString &insert(int pos, const char *bytes, int count);
  DynString &erase(int pos, int count);
  DynString &toUpper();
  DynString &toLower();

  // Negative, zero or positive; bytes compare as signed 8-bit values.
  int compare(const DynString &other) const;
  int compare(const char *text) const;
  // The same over at most the first n bytes.
  int comparePrefix(const DynString &other, int n) const;
  int comparePrefix(const char *text, int n) const;

  // Buffer size for a length n: the smallest multiple of 8 (below 256) or 256 (from 256 on)
  // greater than n. Fatal for a length whose buffer would not fit an int.
  static int bufferSize(int n);

private:
  void resize(int newLength);
  // Length after adding k bytes; fatal when it would not fit an int.
  int grownLength(int k) const;

  int len;     // bytes held, not counting the terminator
  char *chars; // owned buffer of bufferSize(len) bytes; never null
};
