// The host's narrow strings and the plug-in's own (UTF-8 on every system)
// meet here: each string crosses once, at the export or the callback.
#pragma once
#include <cstddef>

#include "interface/context.h"

// Room for a path of the host's size in UTF-8 (a character takes up to three
// bytes there, where the host's code page takes one or two).
constexpr size_t kHostStringSize = 4 * kPathSize;

// A host string as the plug-in reads it. A null string stays null.
struct HostString {
  char text[kHostStringSize];
  bool present;
  const char* get() const { return present ? text : nullptr; }
};
void ReadHostString(const char* source, HostString* out);
// The plug-in's string in the host's form, into a field of the given size.
void WriteHostString(const char* source, char* field, size_t size);
// Copies a UTF-8 string into a field, cut at a character boundary to fit.
void CopyUtf8Path(const char* source, char* field, size_t size);
