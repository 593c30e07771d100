// Tests whose point is a permission run the program as an ordinary user:
// as root every file is readable, so root runs it as `nobody`.
#pragma once
#include <string>

namespace testing_support {

// A prefix for a shell command that runs the program without privileges:
// empty when the tests already run as an ordinary user, setpriv to nobody
// when they run as root. *reason says why it cannot be done when the answer
// is false (root without setpriv).
bool UnprivilegedPrefix(std::string* prefix, std::string* reason);

// Opens dir and everything below it to every user (mode 0777 on directories),
// so that a program run as nobody can work in a test's temporary directory.
void OpenToEveryone(const std::string& dir);

}  // namespace testing_support
