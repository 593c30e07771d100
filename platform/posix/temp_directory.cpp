// A private scratch directory below the system's temporary directory.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

int MakePrivateTempDirectory(char* out, size_t size) {
  char base[PATH_MAX];
  char path[PATH_MAX];
  if (!GetTempDirectory(base, sizeof base) || !ToSystemPath(base, path, sizeof path)) return ENAMETOOLONG;
  size_t n = strlen(path);
  const char kPattern[] = "rarfmt-XXXXXX";
  // sizeof kPattern counts the terminator, so the check covers the zero byte that the copy brings
  // along.
  if (n + sizeof kPattern > sizeof path) return ENAMETOOLONG;
  memcpy(path + n, kPattern, sizeof kPattern);
  if (mkdtemp(path) == nullptr) return errno;  // mode 0700
  n = strlen(path);
  // One byte for the slash and one for the terminator: the name handed out ends in a separator, so
  // callers can append file names directly.
  if (n + 2 > sizeof path) return ENAMETOOLONG;
  path[n] = '/';
  path[n + 1] = '\0';
  if (!ToHostPath(path, out, size)) {
    rmdir(path);
    return ENAMETOOLONG;
  }
  return 0;
}
