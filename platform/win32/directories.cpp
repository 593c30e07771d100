// Directories, renaming and the temporary directory.
#include "platform/win32/win32.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

// Makes, removes, renames and tests directories and files by name, and finds places for temporary
// ones. Names first pass through ToSystemPath into a MAX_PATH buffer, and functions returning an
// error code answer 0 or an errno value. MakePrivateTempDirectory builds on GetTempDirectory and
// relies on its trailing backslash.
int MakeDirectory(const char* name) {
  char path[MAX_PATH];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  return CreateDirectoryA(path, nullptr) ? 0 : LastErrno();
}

int RemoveEmptyDirectory(const char* name) {
  char path[MAX_PATH];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  return RemoveDirectoryA(path) ? 0 : LastErrno();
}

int RenameFile(const char* from, const char* to) {
  char source[MAX_PATH];
  char target[MAX_PATH];
  if (from == nullptr || to == nullptr || !ToSystemPath(from, source, sizeof source) ||
      !ToSystemPath(to, target, sizeof target))
    return ENAMETOOLONG;
  // As on POSIX, a file of the new name is replaced in one step.
  return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : LastErrno();
}

int IsExistingDirectory(const char* name) {
  uint32_t attributes;
  // The call must come first: attributes is set only when it succeeds. A failed query counts as no
  // directory.
  return QueryAttributes(name, &attributes) == 0 && (attributes & kAttrDirectory) != 0 ? 1 : 0;
}

bool GetTempDirectory(char* out, size_t size) {
  char path[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof path, path);
  // On success the count leaves out the terminator; a buffer too small gives the size needed
  // instead, hence the test against the size.
  if (n == 0 || n >= sizeof path) return false;
  if (path[n - 1] != '\\') {
    path[n++] = '\\';
    path[n] = '\0';
  }
  if (n + 1 > size) return false;
  memcpy(out, path, n + 1);
  return true;
}

int IsRemovableDrive(const char* drive) {
  if (drive == nullptr || drive[0] == '\0' || drive[1] != ':') return 0;
  const char root[4] = {drive[0], ':', '\\', '\0'};
  return GetDriveTypeA(root) == DRIVE_REMOVABLE ? 1 : 0;
}

int MakePrivateTempDirectory(char* out, size_t size) {
  char base[MAX_PATH + 1];
  if (!GetTempDirectory(base, sizeof base)) return ENAMETOOLONG;
  // The user's temporary directory is the user's own; a new name is tried
  // until one is free.
  const unsigned long seed = GetCurrentProcessId() ^ GetTickCount();
  for (unsigned long attempt = 0; attempt < 1000; attempt++) {
    char path[MAX_PATH + 1];
    // Steps of 7919 (hex 1eef) spread the attempts: seed 10 hex gives rarfmt-00000010, then
    // rarfmt-00001eff.
    int n = snprintf(path, sizeof path, "%srarfmt-%08lx\\", base, (seed + attempt * 7919u) & 0xFFFFFFFFu);
    // Checked before creating, so no directory is made whose name the caller could not receive.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path || static_cast<size_t>(n) + 1 > size) return ENAMETOOLONG;
    // The directory is created without its final backslash, which is put back for the caller.
    path[n - 1] = '\0';
    if (CreateDirectoryA(path, nullptr)) {
      path[n - 1] = '\\';
      memcpy(out, path, static_cast<size_t>(n) + 1);
      return 0;
    }
    // Only a taken name is worth another attempt; other errors would just repeat.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return LastErrno();
  }
  return EEXIST;
}
