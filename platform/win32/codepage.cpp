// ANSI and OEM conversion and upper-casing through the system's code pages.
#include "platform/win32/win32.h"

#include <cstring>
#include <vector>

#include "platform/platform.h"

// A character that the OEM code page cannot hold exactly becomes '_', as on
// every other platform: the conversion's best-fit guesses (é for ě) would
// name another file.
void AnsiToOem(const char* source, char* out, size_t size) {
  if (size == 0) return;
  size_t n = strnlen(source, size - 1);
  std::vector<char> back(n + 1);
  memcpy(out, source, n);
  out[n] = '\0';
  CharToOemBuffA(source, out, static_cast<DWORD>(n));
  OemToCharBuffA(out, back.data(), static_cast<DWORD>(n));
  for (size_t i = 0; i < n; i++)
    if (back[i] != source[i]) out[i] = '_';
}

void OemToAnsi(const char* source, char* out, size_t size) {
  if (size == 0) return;
  size_t n = strnlen(source, size - 1);
  OemToCharBuffA(source, out, static_cast<DWORD>(n));
  out[n] = '\0';
}

void AnsiUpper(char* text) { CharUpperA(text); }
