// The library's operating-system calls beyond the reading library's file
// layer (Win32). Names are UTF-8, as in that layer.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "sfxlib/library.h"

namespace sfxlib {
namespace {

// An invalid conversion yields an empty string, which the file calls then reject as a name.
std::wstring Wide(const std::string& utf8) {
  // The length -1 makes the count include the terminating zero: "ab" gives 3.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
  // Drops that terminator from the string's length, so "ab" ends with 2 characters. The buffer has
  // at least one zero, so the scan also ends after a failed conversion.
  out.resize(wcslen(out.c_str()));
  return out;
}

}  // namespace

bool OsOpenForUpdate(unrar::OsFile& file, const std::string& name) {
  // OPEN_EXISTING neither creates nor empties the file, so a caller can overwrite a few bytes in
  // the middle. The sharing flags let the open succeed beside other readers and writers that share
  // in turn.
  HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  file.handle = reinterpret_cast<intptr_t>(h);
  return true;
}

// A Windows program runs by its name; nothing to mark.
void OsMakeExecutable(const std::string&) {}

bool OsDescribeFile(const std::string& name, FileDescription* out) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Asks by name without opening the file, and works for directories too. On failure out is left
  // untouched.
  if (!GetFileAttributesExW(Wide(name).c_str(), GetFileExInfoStandard, &data)) return false;
  std::memset(out, 0, sizeof *out);
  out->attributes = data.dwFileAttributes;
  // Windows already counts in file time, so the halves are copied as they are, low word first.
  out->creationTime[0] = data.ftCreationTime.dwLowDateTime;
  out->creationTime[1] = data.ftCreationTime.dwHighDateTime;
  out->lastAccessTime[0] = data.ftLastAccessTime.dwLowDateTime;
  out->lastAccessTime[1] = data.ftLastAccessTime.dwHighDateTime;
  out->lastWriteTime[0] = data.ftLastWriteTime.dwLowDateTime;
  out->lastWriteTime[1] = data.ftLastWriteTime.dwHighDateTime;
  out->sizeHigh = data.nFileSizeHigh;
  out->sizeLow = data.nFileSizeLow;
  // Either separator may come last: both "a\b.rar" and "a/b.rar" give "b.rar".
  const size_t slash = name.find_last_of("\\/");
  std::snprintf(out->name, sizeof out->name, "%s", name.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  return true;
}

}  // namespace sfxlib
