// Private directories, random numbers for temporary names, file modes.
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

int MakePrivateDirectory(const char* name) {
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  return mkdir(path, 0700) == 0 ? 0 : errno;
}

int CopyFileMode(const char* from, const char* to) {
  char source[PATH_MAX];
  char target[PATH_MAX];
  struct stat st;
  if (from == nullptr || to == nullptr || !ToSystemPath(from, source, sizeof source) ||
      !ToSystemPath(to, target, sizeof target))
    return ENAMETOOLONG;
  if (stat(source, &st) != 0) return errno;
  return chmod(target, st.st_mode & 0777) == 0 ? 0 : errno;
}

uint32_t DrawRandomNumber() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
  // No entropy source: the clock and the process id still differ between
  // two processes, and the caller's exclusive creation settles any clash.
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec) * 2654435761u ^
         static_cast<uint32_t>(getpid()) << 16;
}
