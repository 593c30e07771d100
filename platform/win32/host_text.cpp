// The host's narrow strings in the ANSI code page, and UTF-8 inside.
#include "platform/win32/win32.h"

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_names.h"

namespace {

bool Copy(const char* source, char* out, size_t size) {
  CopyUtf8Field(source, out, size);
  return strlen(source) < size;
}

// Wide text in a code page, cut at a character boundary to fit. False when
// a character had no form there ('_' stands in) or the text was cut.
bool WideToCodePage(UINT codePage, const std::wstring& wide, char* out, size_t size) {
  if (size == 0) return false;
  BOOL lost = FALSE;
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL* lostFlag = codePage == CP_UTF8 ? nullptr : &lost;
  const char* fill = codePage == CP_UTF8 ? nullptr : "_";
  int n = WideCharToMultiByte(codePage, flags, wide.c_str(), -1, nullptr, 0, fill, lostFlag);
  if (n <= 0) {
    out[0] = '\0';
    return wide.empty();
  }
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, wide.c_str(), -1, text.data(), n, fill, lostFlag);
  text.resize(static_cast<size_t>(n - 1));
  if (text.size() < size) {
    memcpy(out, text.c_str(), text.size() + 1);
    return lost == FALSE;
  }
  // Too long: the longest whole prefix of characters that fits.
  size_t units = wide.size();
  for (;;) {
    units--;
    if (units > 0 && wide[units] >= 0xDC00 && wide[units] < 0xE000) units--;
    int m = units == 0 ? 0
                       : WideCharToMultiByte(codePage, flags, wide.c_str(), static_cast<int>(units), out,
                                             static_cast<int>(size - 1), fill, nullptr);
    if (m > 0 || units == 0) {
      out[m] = '\0';
      return false;
    }
  }
}

}  // namespace

bool HostAnsiIsUtf8() { return GetACP() == CP_UTF8; }

bool HostAnsiToUtf8(const char* source, char* out, size_t size) {
  if (HostAnsiIsUtf8()) return Copy(source, out, size);
  std::wstring wide;
  if (*source != '\0') {
    int n = MultiByteToWideChar(CP_ACP, 0, source, -1, nullptr, 0);
    if (n > 0) {
      wide.resize(static_cast<size_t>(n));
      MultiByteToWideChar(CP_ACP, 0, source, -1, wide.data(), n);
      wide.resize(static_cast<size_t>(n - 1));
    }
  }
  return WideToCodePage(CP_UTF8, wide, out, size);
}

bool Utf8ToHostAnsi(const char* source, char* out, size_t size) {
  if (HostAnsiIsUtf8()) return Copy(source, out, size);
  std::wstring wide;
  if (!WidenUtf8(source, &wide)) {
    // Not UTF-8 at all: what is ASCII stays, the rest becomes '_'.
    std::string ascii = source;
    for (char& c : ascii)
      if (static_cast<unsigned char>(c) >= 0x80) c = '_';
    Copy(ascii.c_str(), out, size);
    return false;
  }
  return WideToCodePage(CP_ACP, wide, out, size);
}
