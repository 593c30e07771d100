// Terminal services over POSIX termios and signals.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t interrupted = 0;
// The signal that came at the hidden prompt, which it holds back until echo
// is on again.
volatile std::sig_atomic_t promptSignal = 0;

// A caught signal also writes a byte here, so that a question waiting for
// input wakes whichever thread the signal came to, and even when it came
// just before the wait began.
int wakeUp[2] = {-1, -1};

void WakeTheWait() {
  if (wakeUp[1] < 0) return;
  const int saved = errno;
  const ssize_t written = write(wakeUp[1], "!", 1);
  (void)written;  // a full pipe has woken the wait already
  errno = saved;
}

void OnInterrupt(int) {
  interrupted = 1;
  WakeTheWait();
}

void OnPromptSignal(int signal) {
  promptSignal = signal;
  WakeTheWait();
}

bool SignalCame() { return interrupted != 0 || promptSignal != 0; }

void OpenWakeUp() {
  if (wakeUp[0] >= 0 || pipe(wakeUp) != 0) return;
  for (int fd : wakeUp) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

void DrainWakeUp() {
  char bytes[16];
  while (wakeUp[0] >= 0 && read(wakeUp[0], bytes, sizeof bytes) > 0) {
  }
}

// Waits until fd can be read; false once a caught signal has come.
bool AwaitInput(int fd) {
  while (!SignalCame()) {
    struct pollfd waits[2] = {{fd, POLLIN, 0}, {wakeUp[0], POLLIN, 0}};
    const int ready = poll(waits, wakeUp[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;  // the read says what is wrong
    if (waits[0].revents != 0) return !SignalCame();
    DrainWakeUp();
  }
  return false;
}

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
  // Standard error is asked, so the width is found even when standard output goes to a file or a
  // pipe.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Byte by byte from the descriptor, not through stdio: each question takes
// only its own line, and every byte is waited for where a signal can end it.
static bool ReadLineAwaiting(int fd, std::string* line) {
  line->clear();
  bool got = false;
  for (;;) {
    if (!AwaitInput(fd)) {
      line->clear();
      return false;
    }
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got = true;
    if (c == '\n') break;
    line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return got;
}

bool ReadLine(std::string* line) { return ReadLineAwaiting(STDIN_FILENO, line); }

// The signals that end a run at the hidden prompt: each only breaks the
// read off, so that echo is back on before the signal does what it would
// have done.
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kPromptSignalCount = sizeof kPromptSignals / sizeof kPromptSignals[0];

bool ReadHiddenLine(const char* prompt, std::string* line) {
  FILE* tty = fopen("/dev/tty", "r+");
  if (tty == nullptr) return false;
  int fd = fileno(tty);
  OpenWakeUp();
  promptSignal = 0;
  struct sigaction previous[kPromptSignalCount];
  for (size_t i = 0; i < kPromptSignalCount; i++) {
    previous[i] = Install(kPromptSignals[i], OnPromptSignal);
    // An ignored signal stays ignored.
    if (previous[i].sa_handler == SIG_IGN) Restore(kPromptSignals[i], previous[i]);
  }
  struct termios saved {};
  bool restore = tcgetattr(fd, &saved) == 0;
  if (restore) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSANOW, &quiet);
  }
  fputs(prompt, tty);
  fflush(tty);
  bool got = ReadLineAwaiting(fd, line) && !SignalCame();
  if (restore) tcsetattr(fd, TCSANOW, &saved);
  fputc('\n', tty);  // the typed line end was not echoed
  fclose(tty);
  for (size_t i = 0; i < kPromptSignalCount; i++) Restore(kPromptSignals[i], previous[i]);
  // Now the signal takes its course: the default ends the program, a
  // handler of the run's (Ctrl-C caught) hears of it.
  const int held = promptSignal;
  promptSignal = 0;
  if (held != 0) {
    raise(held);
    got = false;
  }
  return got;
}

void CatchInterrupt() {
  OpenWakeUp();  // a byte left from before is drained by the next wait
  interrupted = 0;
  previousInterrupt = Install(SIGINT, OnInterrupt);
}

void ReleaseInterrupt() { Restore(SIGINT, previousInterrupt); }

bool WasInterrupted() { return interrupted != 0; }

void CatchTermination() {
  OpenWakeUp();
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
