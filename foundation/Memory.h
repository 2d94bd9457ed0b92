// Guarded allocation of raw blocks. These never return failure: exhausted memory ends the process
// with "Out of memory", an impossible size with "Bogus memory allocation size", both exit code 1.
// Blocks are released with memFree, never with delete.
#pragma once

#include <cstdint>

// A new block of `size` bytes; null for 0. A negative size is a caller's bug and is fatal.
void *memAlloc(int size);

// `block` (may be null) resized to `size` bytes; 0 frees it and gives null; negative is fatal.
void *memRealloc(void *block, int size);

// A new block of count x elementSize bytes; null for a count of 0. A negative count, an element
// size below 1 or a product that does not fit an int is fatal.
void *memAllocArray(int count, int elementSize);

// `block` resized to count x elementSize bytes; a count of 0 frees it and gives null. Sizes are
// checked as in memAllocArray.
void *memReallocArray(void *block, int count, int elementSize);

// A new block of `size` bytes, or null when `size` is below 1 or above limits::maxBufferBytes,
// or when the memory is not there. Never fatal: for buffers sized from file data whose reader
// can report and do without them (a decoder's bitmaps and sample planes). Freed with memFree.
void *memTryAlloc(int64_t size);

// Frees a block from the functions above; null is ignored.
void memFree(void *block);

// A copy of NUL-terminated `text` (terminator included) in a block from memAlloc.
char *dupCString(const char *text);

// The two fatal exits, for code that sizes its own buffers (for example DynString).
[[noreturn]] void exitOutOfMemory();
[[noreturn]] void exitBogusAllocationSize();

// Makes failures of operator new take the "Out of memory" exit instead of throwing bad_alloc.
// main installs it first thing.
void installOutOfMemoryHandler();
