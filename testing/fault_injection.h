// Runs commands under the fault injector (fault_shim.c): the Nth open,
// write, fsync, rename, close or read fails with a chosen error, or a signal
// arrives just before it.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace testing_support {

// The kinds of call a sweep goes through: open, write, fsync, rename, close
// (the injector also counts and fails "read").
const std::vector<std::string>& FaultKinds();

// The injector library; empty when it has not been built.
std::string FaultShimPath();

// Runs command, one program and its arguments quoted for the shell, with the
// injector loaded into that program alone. fault is
// "KIND:N:ERRNO" (or "KIND:N+:ERRNO", or a signal name for ERRNO); empty
// injects nothing.
CommandResult RunWithFault(const std::string& command, const std::string& fault);
// The same command line, not run: for a script that starts it beside others.
std::string CommandWithFault(const std::string& command, const std::string& fault);

// How many calls of each kind command makes when nothing fails.
std::map<std::string, long> CountFileCalls(const std::string& command);

// The names in a directory (not below it), sorted.
std::vector<std::string> ListDirectory(const std::string& path);

}  // namespace testing_support
