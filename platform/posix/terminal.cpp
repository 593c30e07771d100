// Terminal services over POSIX termios.
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

bool IsTerminal(Stream stream) {
  int fd = stream == Stream::input ? STDIN_FILENO : stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
  return isatty(fd) == 1;
}

int TerminalColumns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool ReadLine(char* out, size_t size) {
  if (size == 0 || fgets(out, static_cast<int>(size), stdin) == nullptr) return false;
  out[strcspn(out, "\r\n")] = '\0';
  return true;
}

bool ReadHiddenLine(char* out, size_t size) {
  struct termios saved {};
  bool hidden = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (hidden) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  bool read = ReadLine(out, size);
  if (hidden) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return read;
}
