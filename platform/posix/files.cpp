// File primitives over POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "interface/file_io.h"
#include "platform/platform.h"

// Copies name to out with every separator `from` turned into `to`.
static bool ReplaceSeparators(const char* name, char from, char to, char* out, size_t size) {
  size_t n = strlen(name);
  if (n + 1 > size) return false;
  for (size_t i = 0; i <= n; i++) out[i] = name[i] == from ? to : name[i];
  return true;
}

bool ToSystemPath(const char* hostName, char* out, size_t size) { return ReplaceSeparators(hostName, '\\', '/', out, size); }

bool ToHostPath(const char* systemName, char* out, size_t size) { return ReplaceSeparators(systemName, '/', '\\', out, size); }

static int ToDescriptor(FileHandle handle) {
  return handle < 0 || handle > INT_MAX ? -1 : static_cast<int>(handle);
}

FileHandle FileOpen(const char* name, const char* mode) {
  char path[PATH_MAX];
  if (name == nullptr || mode == nullptr || !ToSystemPath(name, path, sizeof path)) return kInvalidHandle;
  int flags;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'v': flags = O_WRONLY; break;
    default: return kInvalidHandle;
  }
  int fd = open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return kInvalidHandle;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kInvalidHandle;
  }
  return fd;
}

int32_t FileRead(void* buffer, int32_t count, FileHandle handle) {
  int fd = ToDescriptor(handle);
  if (fd < 0 || count < 0) return -1;
  size_t done = 0;
  while (done < static_cast<size_t>(count)) {
    ssize_t n = read(fd, static_cast<char*>(buffer) + done, static_cast<size_t>(count) - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int32_t>(done);
}

int32_t FileWrite(const void* buffer, int32_t count, FileHandle handle) {
  int fd = ToDescriptor(handle);
  if (fd < 0 || count < 0) return -1;
  size_t done = 0;
  while (done < static_cast<size_t>(count)) {
    ssize_t n = write(fd, static_cast<const char*>(buffer) + done, static_cast<size_t>(count) - done);
    if (n <= 0) return done > 0 ? static_cast<int32_t>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<int32_t>(done);
}

int32_t FileSeek(FileHandle handle, int32_t distance, int origin) {
  int fd = ToDescriptor(handle);
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (fd < 0 || whence < 0) return -1;
  off_t pos = lseek(fd, distance, whence);
  return pos < 0 || pos > INT32_MAX ? -1 : static_cast<int32_t>(pos);
}

int32_t FileTell(FileHandle handle) { return FileSeek(handle, 0, 1); }

int32_t FileSize(FileHandle handle) {
  int fd = ToDescriptor(handle);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(st.st_size));  // low 32 bits
}

int FileClose(FileHandle handle) {
  int fd = ToDescriptor(handle);
  return fd >= 0 && close(fd) == 0 ? 1 : 0;
}

int FileTruncate(FileHandle handle) {
  int fd = ToDescriptor(handle);
  if (fd < 0) return 0;
  off_t pos = lseek(fd, 0, SEEK_CUR);
  return pos >= 0 && ftruncate(fd, pos) == 0 ? 1 : 0;
}

int FileDelete(const char* name) {
  char path[PATH_MAX];
  return name != nullptr && ToSystemPath(name, path, sizeof path) && unlink(path) == 0 ? 1 : 0;
}

int IsExistingFile(const char* name) {
  uint32_t attributes;
  return QueryAttributes(name, &attributes) == 0 && (attributes & kAttrDirectory) == 0 ? 1 : 0;
}
