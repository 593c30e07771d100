// POSIX implementation of os_file.h.
#include "unrar/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace unrar {

bool OsOpenRead(OsFile& file, const std::string& name) {
  // Without waiting: a FIFO under an archive's name must not block the open.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.handle = fd;
  return true;
}

bool OsCreate(OsFile& file, const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  file.handle = fd;
  return true;
}

ptrdiff_t OsRead(OsFile& file, void* buffer, size_t size) {
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < size) {
    const ssize_t got = ::read(static_cast<int>(file.handle), p + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ptrdiff_t>(done);
}

bool OsWrite(OsFile& file, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t put = ::write(static_cast<int>(file.handle), p, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool OsSeek(OsFile& file, uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return ::lseek(static_cast<int>(file.handle), static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool OsSize(OsFile& file, uint64_t& size) {
  struct stat st;
  if (::fstat(static_cast<int>(file.handle), &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool OsClose(OsFile& file) {
  if (file.handle == -1) return true;
  const int rc = ::close(static_cast<int>(file.handle));
  file.handle = -1;
  return rc == 0;
}

bool OsIsFile(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool OsIsDirectory(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool OsMakeDirectories(const std::string& name) {
  if (name.empty() || OsIsDirectory(name)) return true;
  std::string partial;
  partial.reserve(name.size());
  for (size_t i = 0; i <= name.size(); i++) {
    if (i == name.size() || name[i] == '/') {
      if (!partial.empty() && !OsIsDirectory(partial)) {
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
      }
    }
    if (i < name.size()) partial += name[i];
  }
  return OsIsDirectory(name);
}

bool OsRemoveFile(const std::string& name) { return ::unlink(name.c_str()) == 0; }

bool OsDosTimeToUnix(uint32_t dosTime, int64_t& seconds) {
  struct tm t {};
  t.tm_sec = static_cast<int>((dosTime & 0x1F) * 2);
  t.tm_min = static_cast<int>((dosTime >> 5) & 0x3F);
  t.tm_hour = static_cast<int>((dosTime >> 11) & 0x1F);
  t.tm_mday = static_cast<int>((dosTime >> 16) & 0x1F);
  t.tm_mon = static_cast<int>(((dosTime >> 21) & 0x0F)) - 1;
  t.tm_year = static_cast<int>((dosTime >> 25) & 0x7F) + 80;
  t.tm_isdst = -1;
  if (t.tm_mday == 0 || t.tm_mon < 0 || t.tm_mon > 11) return false;
  const time_t when = ::mktime(&t);
  if (when == static_cast<time_t>(-1)) return false;
  seconds = static_cast<int64_t>(when);
  return true;
}

void OsSetFileTime(const std::string& name, uint32_t dosTime) {
  int64_t when = 0;
  if (!OsDosTimeToUnix(dosTime, when)) return;
  struct timeval times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
  times[0].tv_usec = times[1].tv_usec = 0;
  ::utimes(name.c_str(), times);
}

void OsSetAttributes(const std::string& name, uint32_t attributes, bool unixMode) {
  if (unixMode) {
    ::chmod(name.c_str(), static_cast<mode_t>((attributes & 0777) | 0400));  // stays readable
  } else if (attributes & 0x01) {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0)
      ::chmod(name.c_str(), st.st_mode & static_cast<mode_t>(~0222) & 07777);
  }
}

// A backslash that belongs to a POSIX name travels in archives as U+F05C,
// which turns back into the backslash here.
std::string OsSystemPath(const std::string& name) {
  static const char kBackslashInName[] = "\xEF\x81\x9C";
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); i++) {
    if (name[i] == '\\') {
      out += '/';
    } else if (name.compare(i, 3, kBackslashInName) == 0) {
      out += '\\';
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

char OsSeparator() { return '/'; }

std::string OsNarrowToUtf8(const std::string& name) { return name; }
std::string OsUtf8ToNarrow(const std::string& name) { return name; }

}  // namespace unrar
