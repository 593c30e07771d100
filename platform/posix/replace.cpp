// Exclusive creation, durable data and atomic replacement of files.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// The directory part of a system path ("." when there is none).
void ParentOf(const char* path, char* out, size_t size) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    strncpy(out, ".", size);
    return;
  }
  // A slash at the very start is the root and is kept: "/a" gives "/", while "/tmp/a" gives
  // "/tmp".
  size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (n >= size) n = size - 1;
  memcpy(out, path, n);
  out[n] = '\0';
}

}  // namespace

int CreateNewFile(const char* name, intptr_t* handle) {
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  // O_EXCL makes the check and the creation one step: a name that exists, even as a symbolic link,
  // fails with EEXIST, the value AlreadyExistsError hands out for comparison.
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int AlreadyExistsError() { return EEXIST; }

int FlushFileToDisk(intptr_t handle) {
  // A larger value would be cut by the cast and could name some other open descriptor.
  if (handle < 0 || handle > INT_MAX) return EBADF;
  return fsync(static_cast<int>(handle)) == 0 ? 0 : errno;
}

int ReplaceFileAtomically(const char* from, const char* to) {
  char source[PATH_MAX];
  char target[PATH_MAX];
  if (from == nullptr || to == nullptr || !ToSystemPath(from, source, sizeof source) ||
      !ToSystemPath(to, target, sizeof target))
    return ENAMETOOLONG;
  struct stat old;
  // The permission bits of the old file go to the source before the move, so the new file never
  // appears under the final name with other ones. Without an old regular file the source keeps its
  // own mode.
  if (stat(target, &old) == 0 && S_ISREG(old.st_mode)) chmod(source, old.st_mode & 0777);
  if (rename(source, target) != 0) return errno;
  char parent[PATH_MAX];
  ParentOf(target, parent, sizeof parent);
  int dir = open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The move has already happened, so failing to open or sync the directory is not reported as a
  // failed replacement.
  if (dir >= 0) {
    fsync(dir);  // the rename itself reaches the disk
    close(dir);
  }
  return 0;
}

int MakePrivateDirectory(const char* name) {
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  return mkdir(path, 0700) == 0 ? 0 : errno;
}

int IsSymbolicLink(const char* name) {
  char path[PATH_MAX];
  struct stat st;
  // lstat describes the link itself, where stat would follow it; a name that cannot be examined
  // counts as no link.
  if (name == nullptr || !ToSystemPath(name, path, sizeof path) || lstat(path, &st) != 0) return 0;
  return S_ISLNK(st.st_mode) ? 1 : 0;
}

uint32_t DrawRandomNumber() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
  // No entropy source: the clock and the process id still differ between
  // two processes, and the caller's exclusive creation settles any clash.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec) * 2654435761u ^
         static_cast<uint32_t>(getpid()) << 16;
}
