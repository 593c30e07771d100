// The change lock: LockFileEx on a lock file beside the archive
// ("a.rar.lock"), which goes when its last handle closes. Not the archive
// itself: Windows will not move the new archive over a file that is open,
// and its locks would block readers of the range they cover.
#include "platform/win32/win32.h"

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace {

HANDLE OpenShared(const char* path, DWORD access) {
  return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

LockResult TryLockForChange(const char* name, intptr_t* lock, int* error) {
  *lock = -1;
  *error = 0;
  char path[MAX_PATH];
  char lockPath[MAX_PATH + 8];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path) ||
      snprintf(lockPath, sizeof lockPath, "%s.lock", path) >= static_cast<int>(sizeof lockPath)) {
    *error = ENAMETOOLONG;
    return LockResult::failed;
  }
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
    *error = LastErrno();
    return LockResult::failed;
  }
  HANDLE h = CreateFileA(lockPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A lock file whose holder has closed it is on its way out while a
    // process that tried it still has it open: it is taken meanwhile.
    if (code == ERROR_ACCESS_DENIED && GetFileAttributesA(lockPath) != INVALID_FILE_ATTRIBUTES) return LockResult::busy;
    *error = ErrnoFromWin32(code);
    return LockResult::failed;
  }
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return LockResult::busy;
    if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) return LockResult::unsupported;
    *error = ErrnoFromWin32(code);
    return LockResult::failed;
  }
  *lock = reinterpret_cast<intptr_t>(h);
  return LockResult::taken;
}

void ReleaseChangeLock(intptr_t lock) {
  if (lock == -1 || lock == 0) return;
  // Closing the handle ends its lock and, as the last one, deletes the file.
  CloseHandle(reinterpret_cast<HANDLE>(lock));
}

int QueryFileVersion(const char* name, FileVersion* out) {
  *out = FileVersion{};
  char path[MAX_PATH];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  HANDLE h = OpenShared(path, 0);
  if (h == INVALID_HANDLE_VALUE) return LastErrno();
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  const int error = known ? 0 : LastErrno();
  CloseHandle(h);
  if (!known) return error;
  out->device = info.dwVolumeSerialNumber;
  out->inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  out->size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  out->modified = static_cast<int64_t>(static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                       info.ftLastWriteTime.dwLowDateTime);
  return 0;
}
