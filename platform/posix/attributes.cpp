// Windows attribute bits over POSIX permissions.
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

int QueryAttributes(const char* name, uint32_t* attributes) {
  FileDescription d;
  int error = DescribeFile(name, &d);
  if (error == 0) *attributes = d.attributes;
  return error;
}

int ChangeAttributes(const char* name, uint32_t attributes) {
  char path[PATH_MAX];
  struct stat st;
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  // A link has no attributes of its own: what it points to is never changed.
  if (lstat(path, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return 0;
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & kAttrReadOnly) ? mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  return chmod(path, mode) == 0 ? 0 : errno;
}
