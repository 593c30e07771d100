// UTF-8 names to the system's wide names, with the \\?\ form where the plain
// one would fail or alter the name.
#include "platform/win32/wide_names.h"

#include <cstring>

#include "common/windows_names.h"
#include "platform/win32/win32.h"

namespace {

std::wstring CurrentDirectory() {
  // This call counts the terminator and the next does not: for C:\work they give 8 and 7, so the
  // last resize drops it.
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(n, L'\0');
  n = GetCurrentDirectoryW(n, dir.data());
  dir.resize(n);
  return dir;
}

}  // namespace

bool WidenUtf8(const char* text, std::wstring* out) {
  out->clear();
  if (text == nullptr) return false;
  if (*text == '\0') return true;
  // The length -1 makes the count include the terminator, which the last resize drops. Malformed
  // UTF-8 gives 0 here instead of replacement characters.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 0) return false;
  out->resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out->data(), n);
  out->resize(static_cast<size_t>(n - 1));
  return true;
}

std::string NarrowToUtf8(const wchar_t* text) {
  std::string out;
  if (text == nullptr || *text == 0) return out;
  // With no error flag set, an unpaired surrogate becomes U+FFFD, so such a name does not lead
  // back to its file.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

void CopyUtf8Field(const std::string& text, char* field, size_t size) {
  if (size == 0) return;
  // One byte is kept for the terminator. The bytes 61 C3 A9 in a field of 3 give n = 2; byte 2 is
  // a continuation, so n drops to 1 and only the 61 is copied.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
  memcpy(field, text.data(), n);
  field[n] = '\0';
}

int ToWidePath(const char* name, std::wstring* out) {
  std::wstring wide;
  if (!WidenUtf8(name, &wide)) return EINVAL;
  *out = windows_names::SystemForm(std::move(wide), CurrentDirectory);
  return 0;
}
