// Terminal services over POSIX termios and signals.
#include "platform/terminal.h"

#include "platform/portable/line_input.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t interrupted = 0;
void (*previousHandler)(int) = SIG_DFL;

void OnInterrupt(int) { interrupted = 1; }


}  // namespace

bool IsTerminal(Stream stream) {
  int fd = stream == Stream::input ? STDIN_FILENO : stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
  return isatty(fd) == 1;
}

int TerminalColumns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool ReadLine(std::string* line) { return ReadLineFrom(stdin, line); }

bool ReadHiddenLine(const char* prompt, std::string* line) {
  FILE* tty = fopen("/dev/tty", "r+");
  if (tty == nullptr) return false;
  int fd = fileno(tty);
  struct termios saved {};
  bool restore = tcgetattr(fd, &saved) == 0;
  if (restore) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSANOW, &quiet);
  }
  fputs(prompt, tty);
  fflush(tty);
  bool got = ReadLineFrom(tty, line);
  if (restore) tcsetattr(fd, TCSANOW, &saved);
  fputc('\n', tty);  // the typed line end was not echoed
  fclose(tty);
  return got;
}

void CatchInterrupt() {
  interrupted = 0;
  previousHandler = std::signal(SIGINT, OnInterrupt);
}

void ReleaseInterrupt() { std::signal(SIGINT, previousHandler == SIG_ERR ? SIG_DFL : previousHandler); }

bool WasInterrupted() { return interrupted != 0; }

namespace {
void (*previousTerminate)(int) = SIG_DFL;
void (*previousHangUp)(int) = SIG_DFL;
}  // namespace

void CatchTermination() {
  previousTerminate = std::signal(SIGTERM, OnInterrupt);
  previousHangUp = std::signal(SIGHUP, OnInterrupt);
}

void ReleaseTermination() {
  std::signal(SIGTERM, previousTerminate == SIG_ERR ? SIG_DFL : previousTerminate);
  std::signal(SIGHUP, previousHangUp == SIG_ERR ? SIG_DFL : previousHangUp);
}

std::vector<std::string> ReadArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// The terminal takes UTF-8 from the locale already.
void PrepareTerminalText() {}

// Bytes are bytes here.
void MakeOutputBinary() {}
