/*
 * Starts a shell command on a new pseudo-terminal, gathers what it prints and types input back in
 * the order of the answers list. One loop does both: each chunk read is added to the output, which
 * is then searched for the next prompt. After the loop the child is waited for, and its exit
 * status goes into the result.
 */
#include "testing/terminal_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace testing_support {

CommandResult RunOnTerminal(const std::string& command, const std::vector<TypedAnswer>& answers,
                            int timeoutSeconds) {
  CommandResult result{-1, ""};
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return result;
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stdio buffers copied from the test program; 127 is the
    // shell's own code for a command it cannot find.
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  size_t next = 0;      // the answer whose prompt is awaited
  size_t searched = 0;  // output before this has been matched already
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      break;
    }
    pollfd p{master, POLLIN, 0};
    // The 100 ms limit brings the loop back to the deadline check while the command is silent.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;  // the terminal closed: the command has ended
    }
    result.output.append(buffer, static_cast<size_t>(n));
    while (next < answers.size()) {
      size_t at = result.output.find(answers[next].prompt, searched);
      if (at == std::string::npos) break;
      // The search goes on behind the matched prompt, so two answers with the same prompt need it
      // to appear twice.
      searched = at + answers[next].prompt.size();
      const std::string& typed = answers[next].typed;
      if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) break;
      next++;
    }
  }
  close(master);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace testing_support
