// UTF-8 names to the system's wide names, with the \\?\ form where the plain
// one would fail or alter the name.
#include "platform/win32/wide_names.h"

#include <cstring>
#include <vector>

#include "platform/win32/win32.h"

namespace {

// Below this length every plain call takes a name, directory creation
// included (it needs room for an 8.3 name below the directory).
constexpr size_t kPlainLimit = MAX_PATH - 12;

bool IsSeparator(wchar_t c) { return c == L'\\'; }

// "a." and "a " are stripped by the plain calls; "." and ".." are steps.
bool HasAlteredComponent(const std::wstring& name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find(L'\\', start);
    if (end == std::wstring::npos) end = name.size();
    const std::wstring part = name.substr(start, end - start);
    if (!part.empty() && part != L"." && part != L".." && (part.back() == L'.' || part.back() == L' ')) return true;
    start = end + 1;
  }
  return false;
}

std::wstring CurrentDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(n, L'\0');
  n = GetCurrentDirectoryW(n, dir.data());
  dir.resize(n);
  return dir;
}

// The full name, with "." and ".." resolved by hand: the system's own
// resolution would also strip trailing dots and spaces. root receives the
// part that ".." cannot climb above ("C:\" or "\\server\share\").
bool FullName(const std::wstring& name, std::wstring* root, std::wstring* rest) {
  std::wstring full;
  if (name.size() >= 3 && name[1] == L':' && IsSeparator(name[2])) {
    full = name;
  } else if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    full = name;  // \\server\share\...
  } else if (!name.empty() && IsSeparator(name[0])) {
    const std::wstring cwd = CurrentDirectory();
    if (cwd.size() < 2 || cwd[1] != L':') return false;
    full = cwd.substr(0, 2) + name;
  } else if (name.size() >= 2 && name[1] == L':') {
    return false;  // relative to a drive's own current directory: rare, left to the plain calls
  } else {
    full = CurrentDirectory();
    if (full.empty()) return false;
    if (!IsSeparator(full.back())) full += L'\\';
    full += name;
  }
  size_t rootLength;
  if (full[1] == L':') {
    rootLength = 3;
    *root = full.substr(0, 3);
  } else {
    // \\server\share\ : the two names after the leading pair.
    size_t server = full.find(L'\\', 2);
    if (server == std::wstring::npos) return false;
    size_t share = full.find(L'\\', server + 1);
    rootLength = share == std::wstring::npos ? full.size() : share + 1;
    *root = L"UNC\\" + full.substr(2, rootLength - 2);
    if (root->back() != L'\\') *root += L'\\';
  }
  std::vector<std::wstring> parts;
  size_t start = rootLength;
  while (start < full.size()) {
    size_t end = full.find(L'\\', start);
    if (end == std::wstring::npos) end = full.size();
    std::wstring part = full.substr(start, end - start);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  rest->clear();
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) *rest += L'\\';
    *rest += parts[i];
  }
  // A trailing separator names a directory; keep it.
  if (!full.empty() && IsSeparator(full.back()) && !rest->empty()) *rest += L'\\';
  return true;
}

}  // namespace

bool WidenUtf8(const char* text, std::wstring* out) {
  out->clear();
  if (text == nullptr) return false;
  if (*text == '\0') return true;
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
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

void CopyUtf8Field(const std::string& text, char* field, size_t size) {
  if (size == 0) return;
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
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  // Already in the system's own forms (\\?\, \\.\): as given.
  if (wide.size() >= 4 && wide[0] == L'\\' && wide[1] == L'\\' && (wide[2] == L'?' || wide[2] == L'.') &&
      wide[3] == L'\\') {
    *out = std::move(wide);
    return 0;
  }
  const bool relative = !(wide.size() >= 2 && (wide[1] == L':' || (IsSeparator(wide[0]) && IsSeparator(wide[1]))));
  const size_t fullLength = relative ? wide.size() + GetCurrentDirectoryW(0, nullptr) : wide.size();
  std::wstring root;
  std::wstring rest;
  if ((fullLength < kPlainLimit && !HasAlteredComponent(wide)) || !FullName(wide, &root, &rest)) {
    *out = std::move(wide);
    return 0;
  }
  *out = L"\\\\?\\" + root + rest;
  return 0;
}
