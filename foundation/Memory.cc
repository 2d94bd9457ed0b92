/*
 * Thin layer over malloc, realloc and free that settles bad sizes and exhausted memory in one
 * place. The array forms multiply through one checked helper and then pass to the plain forms,
 * which end the process on failure, so their callers need no error path. Only memTryAlloc skips
 * that route and hands failure back as null.
 */
#include "foundation/Memory.h"

#include "foundation/Limits.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void exitOutOfMemory() {
  std::fwrite("Out of memory\n", 1, 14, stderr);
  std::exit(1);
}

void exitBogusAllocationSize() {
  std::fwrite("Bogus memory allocation size\n", 1, 29, stderr);
  std::exit(1);
}

void *memAlloc(int size) {
  if (size == 0)
    return nullptr;
  // A negative size comes from an overflowed product; treating it as 0 would hand the caller a
  // null buffer it was told could not happen.
  if (size < 0)
    exitBogusAllocationSize();
  void *block = std::malloc(static_cast<size_t>(size));
  if (!block)
    exitOutOfMemory();
  return block;
}

void *memRealloc(void *block, int size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  if (size < 0)
    exitBogusAllocationSize();
  void *grown = block ? std::realloc(block, static_cast<size_t>(size))
                      : std::malloc(static_cast<size_t>(size));
  if (!grown)
    exitOutOfMemory();
  return grown;
}

static int checkedArraySize(int count, int elementSize) {
  // Dividing keeps the test itself from overflowing, and the element size is checked first so the
  // division never sees 0. With 8-byte elements INT_MAX / 8 is 268435455, so 268435454 is the
  // largest count let through.
  if (elementSize <= 0 || count < 0 || count >= INT_MAX / elementSize)
    exitBogusAllocationSize();
  return count * elementSize;
}

void *memAllocArray(int count, int elementSize) {
  if (count == 0)
    return nullptr;
  return memAlloc(checkedArraySize(count, elementSize));
}

void *memReallocArray(void *block, int count, int elementSize) {
  if (count == 0) {
    std::free(block);
    return nullptr;
  }
  return memRealloc(block, checkedArraySize(count, elementSize));
}

void *memTryAlloc(int64_t size) {
  if (size < 1 || size > limits::maxBufferBytes)
    return nullptr;
  return std::malloc(static_cast<size_t>(size));
}

void memFree(void *block) {
  std::free(block);
}

char *dupCString(const char *text) {
  size_t length = std::strlen(text);
  // The terminator adds one byte, so a length of INT_MAX would overflow the int passed on.
  if (length >= static_cast<size_t>(INT_MAX))
    exitBogusAllocationSize();
  char *copy = static_cast<char *>(memAlloc(static_cast<int>(length) + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

static void newHandler() {
  exitOutOfMemory();
}

void installOutOfMemoryHandler() {
  // The handler exits instead of returning, so operator new neither retries nor throws.
  std::set_new_handler(newHandler);
}
