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

void OnInterrupt(int) { interrupted = 1; }

// Without SA_RESTART: a read waiting at a question returns, so that the
// signal ends the question as it ends the work around it.
struct sigaction Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  if (sigaction(signal, &action, &previous) != 0) previous.sa_handler = SIG_DFL;
  return previous;
}

struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};
struct sigaction previousHangUp {};

void Restore(int signal, const struct sigaction& previous) { sigaction(signal, &previous, nullptr); }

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

bool ReadLine(std::string* line) {
  const bool got = ReadLineFrom(stdin, line);
  if (interrupted == 0) return got;
  clearerr(stdin);  // the signal broke the read off; a later question reads again
  line->clear();
  return false;
}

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
  bool got = ReadLineFrom(tty, line) && interrupted == 0;
  if (restore) tcsetattr(fd, TCSANOW, &saved);
  fputc('\n', tty);  // the typed line end was not echoed
  fclose(tty);
  return got;
}

void CatchInterrupt() {
  interrupted = 0;
  previousInterrupt = Install(SIGINT, OnInterrupt);
}

void ReleaseInterrupt() { Restore(SIGINT, previousInterrupt); }

bool WasInterrupted() { return interrupted != 0; }

void CatchTermination() {
  previousTerminate = Install(SIGTERM, OnInterrupt);
  previousHangUp = Install(SIGHUP, OnInterrupt);
}

void ReleaseTermination() {
  Restore(SIGTERM, previousTerminate);
  Restore(SIGHUP, previousHangUp);
}

std::vector<std::string> ReadArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// The terminal takes UTF-8 from the locale already.
void PrepareTerminalText() {}

// Bytes are bytes here.
void MakeOutputBinary() {}
