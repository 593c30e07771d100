// The change lock: LockFileEx on one byte far past the end of the archive.
// Windows locks are mandatory for the range they cover, so the range lies
// where no reader ever reads; the handle shares delete so that the change's
// own rename can replace the file it is open on.
#include "platform/win32/win32.h"

#include <cstdint>

#include "platform/platform.h"

namespace {

constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;  // byte 2^63 - 2^32: beyond any real file

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x;
  BY_HANDLE_FILE_INFORMATION y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

HANDLE OpenShared(const char* path, DWORD access) {
  return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

LockResult TryLockForChange(const char* name, intptr_t* lock, int* error) {
  *lock = -1;
  *error = 0;
  char path[MAX_PATH];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) {
    *error = ENAMETOOLONG;
    return LockResult::failed;
  }
  HANDLE h = OpenShared(path, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) {
    *error = LastErrno();
    return LockResult::failed;
  }
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return LockResult::busy;
    if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) return LockResult::unsupported;
    *error = ErrnoFromWin32(code);
    return LockResult::failed;
  }
  // A change that held the lock may have moved its new archive over the
  // name since the open: the file locked must be the one the name holds.
  HANDLE named = OpenShared(path, 0);
  if (named == INVALID_HANDLE_VALUE) {
    *error = LastErrno();
    CloseHandle(h);
    return LockResult::failed;
  }
  const bool same = SameFile(h, named);
  CloseHandle(named);
  if (!same) {
    CloseHandle(h);
    return LockResult::busy;
  }
  *lock = reinterpret_cast<intptr_t>(h);
  return LockResult::taken;
}

void ReleaseChangeLock(intptr_t lock) {
  if (lock == -1 || lock == 0) return;
  // Closing the handle ends its locks.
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
