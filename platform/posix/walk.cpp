// What the input walker asks: the kind and identity of a name, a
// directory's names, and why a file cannot be read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/platform.h"

// *out is reset before anything can fail, so after an error it reads as missing; size stays 0 for
// whatever is not a regular file.
int InspectNode(const char* name, bool followLinks, NodeInfo* out) {
  *out = NodeInfo{NodeKind::missing, 0, 0, 0, ""};
  char path[PATH_MAX];
  struct stat st;
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  // The link kind can come only from lstat(). With followLinks a dangling link fails with ENOENT
  // instead.
  if ((followLinks ? stat(path, &st) : lstat(path, &st)) != 0) return errno;
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  if (S_ISREG(st.st_mode)) {
    out->kind = NodeKind::file;
    out->size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    out->kind = NodeKind::directory;
  } else if (S_ISLNK(st.st_mode)) {
    out->kind = NodeKind::link;
  } else {
    out->kind = NodeKind::other;
    out->typeName = S_ISFIFO(st.st_mode) ? "FIFO" : S_ISSOCK(st.st_mode) ? "socket" : "device";
  }
  return 0;
}

int ListDirectoryNames(const char* directory, void (*each)(void* user, const char* name), void* user) {
  char path[PATH_MAX];
  if (directory == nullptr || !ToSystemPath(directory, path, sizeof path)) return ENAMETOOLONG;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path), closedir);
  if (dir == nullptr) return errno;
  for (;;) {
    // readdir() returns null both at the end and on an error. Clearing errno before each call,
    // since the callback may have changed it, makes 0 mean the end.
    errno = 0;
    dirent* entry = readdir(dir.get());
    if (entry == nullptr) return errno;
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    char name[NAME_MAX * 3 + 1];
    if (!ToHostPath(entry->d_name, name, sizeof name)) return ENAMETOOLONG;
    // The name lives in this pass's buffer, so a callback that keeps it must copy it.
    each(user, name);
  }
}

int ProbeReadable(const char* name) {
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here; opened, it is turned
  // down below with EINVAL.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? 0 : EINVAL;
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return 0;
  }
  static char buffer[65536];
  // Reads through to the end, as a bad block may lie anywhere; the bytes are dropped. After EINTR
  // error stays 0 and the read is repeated.
  while (error == 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno != EINTR) error = errno;
    if (n == 0) break;
  }
  close(fd);
  return error;
}

// Tests the opening alone and reads nothing, so a directory that opens also gives 1.
int MayReadFile(const char* name) {
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return 0;
  // An open, not a permission question: access control lists, security
  // modules and network file systems can refuse what the mode bits allow.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

// The text may be overwritten by a later strerror() call, so use or copy it at once.
const char* ErrorText(int code) { return strerror(code); }

int QueryFreeSpace(const char* path, uint64_t* bytes) {
  char system[PATH_MAX];
  if (path == nullptr || !ToSystemPath(path, system, sizeof system)) return ENAMETOOLONG;
  // f_bavail counts what unprivileged users may still take, in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes.
  struct statvfs fs {};
  if (statvfs(system, &fs) != 0) return errno;
  *bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  return 0;
}

// The soft limit in bytes; UINT64_MAX stands for no limit and for a failed query alike.
uint64_t FileSizeLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(limit.rlim_cur);
}
