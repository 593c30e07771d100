// What the host's tests share: shell words and the host's command line.
#pragma once
#include <string>

#include "testing/test_support.h"

namespace host_test {

// A shell word in single quotes (the names in the tests hold no quote).
inline std::string Q(const std::string& word) { return "'" + word + "'"; }

// The host program, quoted.
inline std::string Program() { return Q(testing_support::BinDir() + "/rarfmt"); }

// The host with its arguments; its input is /dev/null, so it never waits
// for an answer.
inline std::string Rarfmt(const std::string& arguments) { return Program() + " " + arguments + " < /dev/null"; }

}  // namespace host_test
