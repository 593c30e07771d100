// Runs a command on a pseudo-terminal and types each answer once its prompt
// has appeared, as a person would: no fixed waits.
#pragma once
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace testing_support {

struct TypedAnswer {
  std::string prompt;  // text to wait for, after the previous prompt
  std::string typed;   // what is typed then, line end included
};

// The output is everything the terminal showed; a run that does not end
// within timeoutSeconds is killed and its exit code is -1. Answers whose
// prompt never comes are not typed.
CommandResult RunOnTerminal(const std::string& command, const std::vector<TypedAnswer>& answers,
                            int timeoutSeconds = 60);

}  // namespace testing_support
