/*
 * Answers about process ids and directory ownership by asking the system afresh each time.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

int CurrentProcessId() { return static_cast<int>(getpid()); }

int IsProcessRunning(int pid) {
  if (pid <= 0) return 1;
  // Signal 0 delivers nothing; EPERM still proves the process exists, so only ESRCH yields 0.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH ? 1 : 0;
}

int IsOwnDirectory(const char* name) {
  char path[PATH_MAX];
  struct stat st {};
  if (name == nullptr || !ToSystemPath(name, path, sizeof path) || lstat(path, &st) != 0) return 0;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() ? 1 : 0;
}
