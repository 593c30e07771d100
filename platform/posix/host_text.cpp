// The host's narrow strings are UTF-8 here, as the plug-in's own.
#include <cstring>

#include "platform/platform.h"

bool HostAnsiIsUtf8() { return true; }

static bool CopyCut(const char* source, char* out, size_t size) {
  if (size == 0) return false;
  size_t n = strlen(source);
  const bool fits = n < size;
  if (!fits) {
    // Backs up to the start of a character, so none is split: "aé" is 3 bytes, and with size 3 n
    // starts at 2, finds a continuation byte there and drops to 1, leaving "a".
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(source[n]) & 0xC0) == 0x80) n--;
  }
  memmove(out, source, n);
  out[n] = '\0';
  return fits;
}

bool HostAnsiToUtf8(const char* source, char* out, size_t size) { return CopyCut(source, out, size); }
bool Utf8ToHostAnsi(const char* source, char* out, size_t size) { return CopyCut(source, out, size); }
