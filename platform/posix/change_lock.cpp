// The change lock: flock on the archive itself. flock belongs to the open
// file, not the process, so the reading library opening and closing the same
// archive in this process never drops it (fcntl locks would be lost).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

LockResult TryLockForChange(const char* name, intptr_t* lock, int* error) {
  *lock = -1;
  *error = 0;
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) {
    *error = ENAMETOOLONG;
    return LockResult::failed;
  }
  // O_NONBLOCK: a FIFO in the archive's place never holds the open.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return LockResult::failed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    close(fd);
    if (code == EWOULDBLOCK || code == EINTR) return LockResult::busy;
    if (code == ENOLCK || code == EOPNOTSUPP || code == EINVAL) return LockResult::unsupported;
    *error = code;
    return LockResult::failed;
  }
  // The change that held the lock may have renamed its new archive over the
  // name since the open: the file locked must be the one the name holds.
  struct stat locked {};
  struct stat named {};
  if (fstat(fd, &locked) != 0 || stat(path, &named) != 0) {
    *error = errno;
    close(fd);
    return LockResult::failed;
  }
  if (locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
    close(fd);
    return LockResult::busy;
  }
  *lock = fd;
  return LockResult::taken;
}

void ReleaseChangeLock(intptr_t lock) {
  if (lock < 0 || lock > INT_MAX) return;
  close(static_cast<int>(lock));
}

int QueryFileVersion(const char* name, FileVersion* out) {
  *out = FileVersion{};
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  struct stat st {};
  if (stat(path, &st) != 0) return errno;
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  out->size = static_cast<uint64_t>(st.st_size);
  out->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}
