// POSIX implementation of os.h.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "sfxstub/os.h"

namespace sfxstub {

// readlink adds no terminator, so the string takes its length from the returned count. A failed
// call gives an empty name.
std::string OwnProgramFile() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

bool InputIsTerminal() { return ::isatty(0) == 1; }

bool ChangeDirectory(const std::string& directory) { return ::chdir(directory.c_str()) == 0; }

// Talks to the controlling terminal itself, so the prompt works while standard input or output is
// redirected; without a terminal it returns false and leaves answer untouched.
bool AskHidden(const char* prompt, std::string* answer) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  struct termios saved {};
  const bool quiet = ::tcgetattr(tty, &saved) == 0;
  if (quiet) {
    struct termios silent = saved;
    // Only echo goes off. Line mode stays as it was, so the terminal normally still handles
    // backspace.
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(tty, TCSAFLUSH, &silent);
  }
  ssize_t ignored = ::write(tty, prompt, strlen(prompt));
  answer->clear();
  char c;
  bool got = false;
  while (::read(tty, &c, 1) == 1) {
    got = true;
    if (c == '\n' || c == '\r') break;
    answer->push_back(c);
  }
  if (quiet) ::tcsetattr(tty, TCSAFLUSH, &saved);
  // The typed Enter was not echoed, so the cursor is moved to a new line here.
  ignored = ::write(tty, "\n", 1);
  static_cast<void>(ignored);
  ::close(tty);
  return got;
}

void WriteText(Stream stream, const std::string& text) {
  const int fd = stream == Stream::kOutput ? 1 : 2;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A signal before any byte was written is no failure; the same remainder is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool ReadLine(std::string* line) {
  line->clear();
  char c;
  ssize_t n;
  while ((n = ::read(0, &c, 1)) == 1 || (n < 0 && errno == EINTR)) {
    if (n != 1) continue;
    if (c == '\n') return true;
    line->push_back(c);
  }
  // A last line without a newline still counts. An empty line has already returned true above, so
  // false means that input ended or failed with nothing read.
  return !line->empty();
}

}  // namespace sfxstub

int main(int argc, char** argv) { return sfxstub::RunProgram(argc, argv); }
