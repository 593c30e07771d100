// POSIX implementation of os.h.
#include <climits>
#include <unistd.h>

#include "sfxstub/os.h"

namespace sfxstub {

std::string OwnProgramFile() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

bool InputIsTerminal() { return ::isatty(0) == 1; }

bool ChangeDirectory(const std::string& directory) { return ::chdir(directory.c_str()) == 0; }

}  // namespace sfxstub
