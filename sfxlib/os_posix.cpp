// The library's operating-system calls beyond the reading library's file
// layer (POSIX).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sfxlib/library.h"

namespace sfxlib {
namespace {

// Seconds since 1970 as a Windows file time, low word first.
void ToFileTime(time_t seconds, uint32_t out[2]) {
  // File times count 100-nanosecond steps from 1601, which lies 11644473600 seconds before 1970.
  // Second 0 gives 116444736000000000.
  const uint64_t ticks = (static_cast<uint64_t>(seconds) + 11644473600ull) * 10000000ull;
  out[0] = static_cast<uint32_t>(ticks);
  out[1] = static_cast<uint32_t>(ticks >> 32);
}

}  // namespace

bool OsOpenForUpdate(unrar::OsFile& file, const std::string& name) {
  // Without O_CREAT and O_TRUNC a missing file is an error and existing content stays, which
  // DescribeSet needs to replace only the trailer blocks.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  file.handle = fd;
  return true;
}

void OsMakeExecutable(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return;
  // Each read bit moved down two places is the matching execute bit: 0644 becomes 0755 and 0640
  // becomes 0750.
  const mode_t mode = st.st_mode & 07777;
  ::chmod(name.c_str(), mode | ((mode & 0444) >> 2));
}

bool OsDescribeFile(const std::string& name, FileDescription* out) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  std::memset(out, 0, sizeof *out);
  // Windows attribute bits: directory, read-only when nobody has write permission, otherwise
  // archive.
  out->attributes = S_ISDIR(st.st_mode) ? 0x10 : ((st.st_mode & 0222) == 0 ? 0x01 : 0x20);
  // POSIX stat has no creation time; the last status change takes its place.
  ToFileTime(st.st_ctime, out->creationTime);
  ToFileTime(st.st_atime, out->lastAccessTime);
  ToFileTime(st.st_mtime, out->lastWriteTime);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  out->sizeHigh = static_cast<uint32_t>(size >> 32);
  out->sizeLow = static_cast<uint32_t>(size);
  const size_t slash = name.find_last_of('/');
  std::snprintf(out->name, sizeof out->name, "%s", name.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  return true;
}

}  // namespace sfxlib
