// Where a password may come from besides -P, which every user sees in ps:
// an open file descriptor (--password-fd N), a file (--password-file F), or
// the environment (RARFMT_PASSWORD).
#pragma once
#include <string>
#include <vector>

// Takes --password-fd and --password-file (before "--") out of the
// command's arguments (the command name first) and hands the password they
// give to the command as its -P, which stays inside this process. Without
// them RARFMT_PASSWORD is the password of the reading commands and d when
// no -P is given, and the one a, u and f encrypt with in place of asking
// (-p). 0, or the exit code with a message in *error (64 a usage error, 3
// a password that cannot be read).
int TakePasswordSources(std::vector<std::string>* arguments, std::string* error);
