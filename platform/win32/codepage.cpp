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

bool AnsiToUtf16(const char* source, uint16_t* out, size_t size, size_t* length) {
  if (*source == '\0') {
    *length = 0;
    return true;
  }
  static_assert(sizeof(wchar_t) == sizeof(uint16_t), "wide characters are UTF-16 units here");
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, source, -1, reinterpret_cast<wchar_t*>(out),
                              static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
  if (n <= 1) return false;  // the count includes the terminator
  *length = static_cast<size_t>(n - 1);
  return true;
}

void WideToAnsi(const wchar_t* source, char* out, size_t size) {
  if (size == 0) return;
  // No best-fit guesses: what the ANSI code page cannot hold becomes '_'.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, source, -1, out, static_cast<int>(size), "_", nullptr);
  if (n == 0) {
    // Too long: the longest whole prefix of characters that fits.
    size_t units = wcslen(source);
    while (units > 0 && n == 0) {
      units--;
      if (units > 0 && source[units] >= 0xDC00 && source[units] < 0xE000) units--;
      n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, source, static_cast<int>(units), out,
                              static_cast<int>(size - 1), "_", nullptr);
    }
    out[n] = '\0';
  }
}

bool AnsiToWide(const char* source, wchar_t* out, size_t size) {
  if (size == 0) return false;
  if (*source == '\0') {
    out[0] = 0;
    return true;
  }
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, source, -1, out,
                             static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size)) > 0;
}

bool Utf8ToWide(const char* source, wchar_t* out, size_t size) {
  if (size == 0) return false;
  if (*source == '\0') {
    out[0] = 0;
    return true;
  }
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, source, -1, out,
                             static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size)) > 0;
}
