// File descriptions and find-first/next over one directory.
#include "platform/win32/win32.h"

#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/win32/wide_names.h"

// Closes its search when it goes, also on the way out of an exception.
struct FindState {
  HANDLE handle = INVALID_HANDLE_VALUE;

  // A search that never opened keeps INVALID_HANDLE_VALUE and has nothing to close.
  ~FindState() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

namespace {

bool IsDotName(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

void Describe(const WIN32_FIND_DATAW& data, FileDescription* out) {
  *out = FileDescription{};
  // The attribute bits go out unmasked, unlike those from QueryAttributes.
  out->attributes = data.dwFileAttributes;
  out->creationTime[0] = data.ftCreationTime.dwLowDateTime;
  out->creationTime[1] = data.ftCreationTime.dwHighDateTime;
  out->lastAccessTime[0] = data.ftLastAccessTime.dwLowDateTime;
  out->lastAccessTime[1] = data.ftLastAccessTime.dwHighDateTime;
  out->lastWriteTime[0] = data.ftLastWriteTime.dwLowDateTime;
  out->lastWriteTime[1] = data.ftLastWriteTime.dwHighDateTime;
  bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out->sizeHigh = directory ? 0 : data.nFileSizeHigh;
  out->sizeLow = directory ? 0 : data.nFileSizeLow;
  CopyUtf8Field(NarrowToUtf8(data.cFileName), out->name, sizeof out->name);
}

// Skips "." and ".."; false when the search has nothing more.
bool SkipDotNames(HANDLE handle, WIN32_FIND_DATAW* data) {
  // Each round overwrites data, so on success it holds the first real entry.
  while (IsDotName(data->cFileName))
    if (!FindNextFileW(handle, data)) return false;
  return true;
}

}  // namespace

// Asks for the attributes directly instead of searching, then fills a WIN32_FIND_DATAW by hand so
// that Describe serves both this and the directory search.
int DescribeFile(const char* name, FileDescription* out) {
  if (name == nullptr) return EINVAL;
  // A wildcard in the name would turn the description into a search.
  if (strpbrk(name, "*?") != nullptr) return EINVAL;
  std::string trimmed = name;
  // With a trailing separator the name taken below would be empty, so "dir\" becomes "dir". A root
  // such as "C:\" keeps its separator, as does a lone "\".
  while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/') && trimmed[trimmed.size() - 2] != ':')
    trimmed.pop_back();
  std::wstring path;
  if (int error = ToWidePath(trimmed.c_str(), &path); error != 0) return error;
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) return LastErrno();
  WIN32_FIND_DATAW data{};
  data.dwFileAttributes = info.dwFileAttributes;
  data.ftCreationTime = info.ftCreationTime;
  data.ftLastAccessTime = info.ftLastAccessTime;
  data.ftLastWriteTime = info.ftLastWriteTime;
  data.nFileSizeHigh = info.nFileSizeHigh;
  data.nFileSizeLow = info.nFileSizeLow;
  const wchar_t* base = wcsrchr(path.c_str(), L'\\');
  base = base != nullptr ? base + 1 : path.c_str();
  // At most MAX_PATH - 1 units are copied and data started out zeroed, so a longer name is cut but
  // still terminated.
  wcsncpy(data.cFileName, base, MAX_PATH - 1);
  Describe(data, out);
  return 0;
}

// Returns the first entry along with the search, which the caller must hand to DirFindClose. Null
// stands for a failed search as well as for a directory holding only "." and "..".
FindState* DirFindFirst(const char* pattern, FileDescription* found) {
  std::wstring path;
  if (ToWidePath(pattern, &path) != 0) return nullptr;
  auto search = std::make_unique<FindState>();
  WIN32_FIND_DATAW data;
  search->handle = FindFirstFileW(path.c_str(), &data);
  // Returning here destroys search, which closes the handle if it was opened.
  if (search->handle == INVALID_HANDLE_VALUE || !SkipDotNames(search->handle, &data)) return nullptr;
  Describe(data, found);
  return search.release();
}

// False means the end or an error alike, and found is then left as it was. The search stays open
// either way until DirFindClose.
bool DirFindNext(FindState* search, FileDescription* found) {
  if (search == nullptr) return false;
  WIN32_FIND_DATAW data;
  if (!FindNextFileW(search->handle, &data) || !SkipDotNames(search->handle, &data)) return false;
  Describe(data, found);
  return true;
}

// The destructor closes the search handle; null is allowed.
void DirFindClose(FindState* search) {
  delete search;
}
