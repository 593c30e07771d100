// Terminal services of the host (POSIX).
#include "host/terminal.h"

#include <termios.h>
#include <unistd.h>

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

bool ReadSecretLine(const char* prompt, std::string* line) {
  // Opened by name, so the prompt still reaches the user when standard input or output is
  // redirected.
  FILE* tty = fopen("/dev/tty", "r+");
  if (tty == nullptr) return false;
  int fd = fileno(tty);
  termios saved{};
  bool restore = tcgetattr(fd, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSANOW, &quiet);
  }
  fputs(prompt, tty);
  fflush(tty);
  line->clear();
  bool got = false;
  for (int c; (c = fgetc(tty)) != EOF;) {
    // Set before the newline test, so a bare Enter returns true with an empty line.
    got = true;
    if (c == '\n' || c == '\r') break;
    line->push_back(static_cast<char>(c));
  }
  if (restore) tcsetattr(fd, TCSANOW, &saved);
  // Enter was not echoed either.
  fputc('\n', tty);
  fclose(tty);
  return got;
}
