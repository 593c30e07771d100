// The host's narrow strings and the plug-in's own (UTF-8 on every system)
// meet here: each string crosses once, at the export or the callback.
#pragma once
#include <cstddef>

#include "interface/context.h"

// Room for every path the plug-in keeps (kPathSize holds the host's 260
// characters in UTF-8), so that a longer one is seen to be too long.
constexpr size_t kHostStringSize = kPathSize + 4;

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
// A path the host gave, into a field in the plug-in's form.
void ReadHostPath(const char* source, char* field, size_t size);
