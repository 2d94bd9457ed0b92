// The one channel for diagnostics: damaged files, unsupported features, internal inconsistencies.
#pragma once

// Writes "Error (pos): " (or "Error: " when pos is negative), the formatted message and a newline
// to the error stream, then flushes; nothing at all while the quiet query says so. Text taken from
// a file is passed only as a "%s" argument, never as the format; the compiler checks the format.
void reportError(int pos, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Asked before every message; true silences reportError. The settings store installs it, since
// the quiet flag is its setting and this layer cannot see it. Null (the start) means never quiet.
using ErrorQuietQuery = bool (*)();
void setErrorQuietQuery(ErrorQuietQuery query);
