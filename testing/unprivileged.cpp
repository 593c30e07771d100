#include "testing/unprivileged.h"

#include <unistd.h>

#include <filesystem>

#include "testing/test_support.h"

namespace fs = std::filesystem;

namespace testing_support {

bool UnprivilegedPrefix(std::string* prefix, std::string* reason) {
  prefix->clear();
  if (geteuid() != 0) return true;
  if (RunCommand("setpriv --version").exitCode != 0) {
    *reason = "running as root, and setpriv (util-linux) is not there to drop to nobody";
    return false;
  }
  *prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  return true;
}

void OpenToEveryone(const std::string& dir) {
  std::error_code ec;
  fs::permissions(dir, fs::perms::all, ec);
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) fs::permissions(entry.path(), fs::perms::all, ec);
  }
}

}  // namespace testing_support
