// File descriptions and find-first/next over one directory.
#include "platform/win32/win32.h"

#include <cstring>
#include <memory>

#include "platform/platform.h"

// Closes its search when it goes, also on the way out of an exception.
struct FindState {
  // FindFirstFileA reports failure with INVALID_HANDLE_VALUE, not null, so the same value stands
  // for "no search to close".
  HANDLE handle = INVALID_HANDLE_VALUE;

  ~FindState() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

namespace {

bool IsDotName(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// The record is zeroed first and at most sizeof name - 1 bytes of the name are copied, so the name
// stays terminated and a longer one is cut. Times go in as two halves, the low one at index 0.
void Describe(const WIN32_FIND_DATAA& data, FileDescription* out) {
  *out = FileDescription{};
  out->attributes = data.dwFileAttributes;
  out->creationTime[0] = data.ftCreationTime.dwLowDateTime;
  out->creationTime[1] = data.ftCreationTime.dwHighDateTime;
  out->lastAccessTime[0] = data.ftLastAccessTime.dwLowDateTime;
  out->lastAccessTime[1] = data.ftLastAccessTime.dwHighDateTime;
  out->lastWriteTime[0] = data.ftLastWriteTime.dwLowDateTime;
  out->lastWriteTime[1] = data.ftLastWriteTime.dwHighDateTime;
  bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Directories report size 0, whatever the system left in the size fields.
  out->sizeHigh = directory ? 0 : data.nFileSizeHigh;
  out->sizeLow = directory ? 0 : data.nFileSizeLow;
  size_t n = strnlen(data.cFileName, sizeof out->name - 1);
  memcpy(out->name, data.cFileName, n);
}

// Skips "." and ".."; false when the search has nothing more.
bool SkipDotNames(HANDLE handle, WIN32_FIND_DATAA* data) {
  // Tests the entry already in data before fetching another, so the caller must have filled data
  // with a successful find first.
  while (IsDotName(data->cFileName))
    if (!FindNextFileA(handle, data)) return false;
  return true;
}

}  // namespace

int DescribeFile(const char* name, FileDescription* out) {
  char path[MAX_PATH];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  // A wildcard in the name would turn the description into a search.
  if (strpbrk(path, "*?") != nullptr) return EINVAL;
  // Trailing backslashes go, or the base name taken below would be empty. "C:\docs\" becomes
  // "C:\docs", while "C:\" keeps its backslash because a ':' stands before it.
  size_t n = strlen(path);
  while (n > 1 && path[n - 1] == '\\' && path[n - 2] != ':') path[--n] = '\0';
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &info)) return LastErrno();
  WIN32_FIND_DATAA data{};
  data.dwFileAttributes = info.dwFileAttributes;
  data.ftCreationTime = info.ftCreationTime;
  data.ftLastAccessTime = info.ftLastAccessTime;
  data.ftLastWriteTime = info.ftLastWriteTime;
  data.nFileSizeHigh = info.nFileSizeHigh;
  data.nFileSizeLow = info.nFileSizeLow;
  const char* base = strrchr(path, '\\');
  base = base != nullptr ? base + 1 : path;
  // data was zeroed, so the copy needs no terminator of its own. The name is the one the caller
  // gave, not the spelling stored on disk.
  memcpy(data.cFileName, base, strnlen(base, sizeof data.cFileName - 1));
  Describe(data, out);
  return 0;
}

// Null stands alike for an unusable pattern, a failed search and a directory holding only dot
// names; on those early returns the unique_ptr closes the search. On success the caller owns the
// result and ends it with DirFindClose.
FindState* DirFindFirst(const char* pattern, FileDescription* found) {
  char path[MAX_PATH];
  if (pattern == nullptr || !ToSystemPath(pattern, path, sizeof path)) return nullptr;
  auto search = std::make_unique<FindState>();
  WIN32_FIND_DATAA data;
  search->handle = FindFirstFileA(path, &data);
  if (search->handle == INVALID_HANDLE_VALUE || !SkipDotNames(search->handle, &data)) return nullptr;
  Describe(data, found);
  return search.release();
}

bool DirFindNext(FindState* search, FileDescription* found) {
  if (search == nullptr) return false;
  WIN32_FIND_DATAA data;
  // A read error also comes back as false, the same as the end of the names, and found is then
  // left untouched.
  if (!FindNextFileA(search->handle, &data) || !SkipDotNames(search->handle, &data)) return false;
  Describe(data, found);
  return true;
}

void DirFindClose(FindState* search) {
  delete search;
}
