/*
 * Lets tests started by root run commands as user 65534 and opens their directories to that user.
 * The prefix is tried out with real commands before it is handed over, so it is left empty
 * whenever the answer is false.
 */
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
  // A checkout below a private directory (a home of mode 0700, a mktemp -d)
  // keeps nobody away from the programs themselves.
  const std::string program = BinDir() + "/rarfmt";
  // Run as the target user, since each directory above the program must let that user through.
  if (RunCommand(*prefix + "test -x '" + program + "'").exitCode != 0) {
    *reason = "running as root, and nobody cannot reach " + program + " (a private directory above it)";
    prefix->clear();
    return false;
  }
  return true;
}

void OpenToEveryone(const std::string& dir) {
  std::error_code ec;
  fs::permissions(dir, fs::perms::all, ec);
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    // Links are passed over because permissions follows them and would change a directory outside
    // the tree.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) fs::permissions(entry.path(), fs::perms::all, ec);
  }
}

}  // namespace testing_support
