// File primitives over POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/file_io.h"
#include "platform/platform.h"

// A backslash inside a POSIX name cannot stand as itself in the host's form,
// where it separates directories: there it is U+F05C, the private-use
// character that Windows file systems shared with POSIX use for it, and it
// turns back into a backslash on the way to the system.
constexpr char kBackslashInName[] = "\xEF\x81\x9C";  // U+F05C in UTF-8
constexpr size_t kBackslashInNameLength = 3;

bool ToSystemPath(const char* hostName, char* out, size_t size) {
  size_t o = 0;
  for (const char* p = hostName; *p != '\0'; p++) {
    if (o + 1 >= size) return false;
    if (*p == '\\') {
      out[o++] = '/';
    } else if (strncmp(p, kBackslashInName, kBackslashInNameLength) == 0) {
      out[o++] = '\\';
      p += kBackslashInNameLength - 1;
    } else {
      out[o++] = *p;
    }
  }
  if (o >= size) return false;
  out[o] = '\0';
  return true;
}

bool ToHostPath(const char* systemName, char* out, size_t size) {
  size_t o = 0;
  for (const char* p = systemName; *p != '\0'; p++) {
    if (*p == '\\') {
      if (o + kBackslashInNameLength >= size) return false;
      memcpy(out + o, kBackslashInName, kBackslashInNameLength);
      o += kBackslashInNameLength;
    } else {
      if (o + 1 >= size) return false;
      out[o++] = *p == '/' ? '\\' : *p;
    }
  }
  if (o >= size) return false;
  out[o] = '\0';
  return true;
}

static int ToDescriptor(FileHandle handle) {
  return handle < 0 || handle > INT_MAX ? -1 : static_cast<int>(handle);
}

// Opened without waiting, so that a FIFO or device put where a file was
// expected cannot block; only a regular file is kept (-1 otherwise, errno
// EINVAL for another kind of file).
static int OpenRegular(const char* path, int flags, struct stat* st) {
  int fd = open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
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
  struct stat st;
  int fd = OpenRegular(path, flags, &st);
  if (fd < 0) return kInvalidHandle;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

intptr_t OpenInputFile(const char* name, InputFileFacts* facts) {
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return kInvalidHandle;
  // As FileOpen, but the descriptor keeps O_NONBLOCK, which a regular file
  // ignores (FileRead clears it should a file system not).
  struct stat st;
  int fd = OpenRegular(path, O_RDONLY | O_NOCTTY, &st);
  if (fd < 0) return kInvalidHandle;
  facts->size = static_cast<int64_t>(st.st_size);
  if (!UnixTimeToDos(static_cast<int64_t>(st.st_mtime), &facts->writeTime)) {
    facts->writeTime.date = kDosDateOutOfRange;
    facts->writeTime.time = 0;
  }
  return fd;
}

namespace {

// Reads until count bytes are in or the file ends: at position, or from the
// file's own position when position is negative. An input opened so as not
// to wait that answers "try again" is made to wait, once.
int32_t ReadFully(int fd, void* buffer, int32_t count, int64_t position) {
  size_t done = 0;
  bool waits = false;
  while (done < static_cast<size_t>(count)) {
    char* at = static_cast<char*>(buffer) + done;
    const size_t left = static_cast<size_t>(count) - done;
    ssize_t n = position < 0 ? read(fd, at, left)
                             : pread(fd, at, left, static_cast<off_t>(position + static_cast<int64_t>(done)));
    if (n < 0 && errno == EAGAIN && !waits) {
      waits = true;
      if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) continue;
    }
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int32_t>(done);
}

}  // namespace

int32_t FileRead(void* buffer, int32_t count, FileHandle handle) {
  int fd = ToDescriptor(handle);
  if (fd < 0 || count < 0) return -1;
  return ReadFully(fd, buffer, count, -1);
}

int32_t FileReadAt(void* buffer, int32_t count, int64_t position, FileHandle handle) {
  int fd = ToDescriptor(handle);
  if (fd < 0 || count < 0 || position < 0) return -1;
  return ReadFully(fd, buffer, count, position);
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

int32_t FileWriteAt(const void* buffer, int32_t count, int64_t position, FileHandle handle) {
  int fd = ToDescriptor(handle);
  if (fd < 0 || count < 0 || position < 0) return -1;
  size_t done = 0;
  while (done < static_cast<size_t>(count)) {
    ssize_t n = pwrite(fd, static_cast<const char*>(buffer) + done, static_cast<size_t>(count) - done,
                       static_cast<off_t>(position + static_cast<int64_t>(done)));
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
