// Directories, renaming and the temporary directory.
#include "platform/win32/win32.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/wide_names.h"

int MakeDirectory(const char* name) {
  std::wstring path;
  if (int error = ToWidePath(name, &path); error != 0) return error;
  return CreateDirectoryW(path.c_str(), nullptr) ? 0 : LastErrno();
}

int RemoveEmptyDirectory(const char* name) {
  std::wstring path;
  if (int error = ToWidePath(name, &path); error != 0) return error;
  return RemoveDirectoryW(path.c_str()) ? 0 : LastErrno();
}

int RenameFile(const char* from, const char* to) {
  std::wstring source;
  std::wstring target;
  if (int error = ToWidePath(from, &source); error != 0) return error;
  if (int error = ToWidePath(to, &target); error != 0) return error;
  // As on POSIX, a file of the new name is replaced in one step.
  return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : LastErrno();
}

// A name that cannot be queried, such as a missing one, counts as no directory.
int IsExistingDirectory(const char* name) {
  uint32_t attributes;
  return QueryAttributes(name, &attributes) == 0 && (attributes & kAttrDirectory) != 0 ? 1 : 0;
}

bool GetTempDirectory(char* out, size_t size) {
  wchar_t wide[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, wide);
  // When the buffer is too small the call returns the size it needs and no path, so a count above
  // MAX_PATH means there is nothing to use.
  if (n == 0 || n > MAX_PATH) return false;
  std::string path = NarrowToUtf8(wide);
  if (path.empty()) return false;
  // The result ends in a backslash, because MakePrivateTempDirectory appends its name directly to
  // it.
  if (path.back() != '\\') path += '\\';
  if (path.size() + 1 > size) return false;
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

int IsRemovableDrive(const char* drive) {
  if (drive == nullptr || drive[0] == '\0' || drive[1] != ':') return 0;
  // Only the drive letter and colon count: "E:\dir\a.rar" asks about "E:\". The cast through
  // unsigned char keeps a byte above 0x7F from being sign-extended.
  const wchar_t root[4] = {static_cast<wchar_t>(static_cast<unsigned char>(drive[0])), L':', L'\\', 0};
  return GetDriveTypeW(root) == DRIVE_REMOVABLE ? 1 : 0;
}

int MakePrivateTempDirectory(char* out, size_t size) {
  char base[4 * MAX_PATH];
  if (!GetTempDirectory(base, sizeof base)) return ENAMETOOLONG;
  // The user's temporary directory is the user's own; a new name is tried
  // until one is free.
  const unsigned long seed = GetCurrentProcessId() ^ GetTickCount();
  // Each attempt moves the number by 7919, at most 7,911,081 in all, so the 1000 names differ from
  // each other even when the sum wraps at 32 bits.
  for (unsigned long attempt = 0; attempt < 1000; attempt++) {
    char path[4 * MAX_PATH + 20];
    int n = snprintf(path, sizeof path, "%srarfmt-%08lx\\", base, (seed + attempt * 7919u) & 0xFFFFFFFFu);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path || static_cast<size_t>(n) + 1 > size) return ENAMETOOLONG;
    // The trailing backslash, counted in n, is cut off for the creation and put back for the
    // caller, who can append a file name directly.
    path[n - 1] = '\0';
    std::wstring wide;
    if (int error = ToWidePath(path, &wide); error != 0) return error;
    if (CreateDirectoryW(wide.c_str(), nullptr)) {
      path[n - 1] = '\\';
      memcpy(out, path, static_cast<size_t>(n) + 1);
      return 0;
    }
    // Only a name already in use leads to another attempt; with any other error a new number would
    // not help.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return LastErrno();
  }
  return EEXIST;
}
