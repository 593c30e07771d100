// Terminal services over the Win32 console.
#include "platform/terminal.h"

#include "platform/portable/line_input.h"

#include <io.h>
#include "platform/win32/win32.h"

#include <csignal>
#include <cstdio>

namespace {

// One flag serves all the signals caught here, so WasInterrupted cannot tell which one came. Only
// CatchInterrupt clears it.
volatile std::sig_atomic_t interrupted = 0;
void (*previousHandler)(int) = SIG_DFL;
void (*previousTerminate)(int) = SIG_DFL;
void (*previousBreak)(int) = SIG_DFL;

void OnInterrupt(int signal) {
  interrupted = 1;
  std::signal(signal, OnInterrupt);  // the runtime resets the handler on each signal
}


}  // namespace

bool IsTerminal(Stream stream) {
  int fd = stream == Stream::input ? 0 : stream == Stream::output ? 1 : 2;
  return _isatty(fd) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // Both window edges are inclusive: Left 0 and Right 119 make 120 columns.
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  // Reached when standard error is not a console, for example when redirected to a file.
  return 80;
}

bool ReadLine(std::string* line) { return ReadLineFrom(stdin, line); }

namespace {

// The console's mode while echo is off at the hidden prompt: a Ctrl-C,
// Ctrl-Break or closed console puts it back before the program ends, since
// the console outlives the program.
HANDLE promptInput = INVALID_HANDLE_VALUE;
DWORD promptMode = 0;
BOOL WINAPI RestorePromptMode(DWORD) {
  if (promptInput != INVALID_HANDLE_VALUE) SetConsoleMode(promptInput, promptMode);
  return FALSE;  // the event takes its course
}

}  // namespace

bool ReadHiddenLine(const char* prompt, std::string* line) {
  HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  DWORD saved = 0;
  bool restore = GetConsoleMode(input, &saved) != 0;
  if (restore) {
    promptInput = input;
    promptMode = saved;
    SetConsoleCtrlHandler(RestorePromptMode, TRUE);
    SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  fputs(prompt, stderr);
  fflush(stderr);
  line->clear();
  bool got = false;
  for (;;) {
    char c;
    DWORD n = 0;
    if (!ReadFile(input, &c, 1, &n, nullptr) || n == 0) break;
    got = true;
    if (c == '\n') break;
    if (c != '\r') line->push_back(c);
  }
  if (restore) {
    SetConsoleMode(input, saved);
    SetConsoleCtrlHandler(RestorePromptMode, FALSE);
    promptInput = INVALID_HANDLE_VALUE;
  }
  CloseHandle(input);
  fputc('\n', stderr);  // the typed line end was not echoed
  return got;
}

void CatchInterrupt() {
  // Cleared before the handler goes in, so a signal arriving right after that is not lost.
  interrupted = 0;
  previousHandler = std::signal(SIGINT, OnInterrupt);
}

// SIG_ERR means the earlier call failed and is no handler to restore, so the default takes its
// place.
void ReleaseInterrupt() { std::signal(SIGINT, previousHandler == SIG_ERR ? SIG_DFL : previousHandler); }

bool WasInterrupted() { return interrupted != 0; }

// Ctrl-Break is the console's other way to end a program; SIGTERM is raised
// only by the program itself here, but is caught alike.
void CatchTermination() {
  previousTerminate = std::signal(SIGTERM, OnInterrupt);
  previousBreak = std::signal(SIGBREAK, OnInterrupt);
}

void ReleaseTermination() {
  std::signal(SIGTERM, previousTerminate == SIG_ERR ? SIG_DFL : previousTerminate);
  std::signal(SIGBREAK, previousBreak == SIG_ERR ? SIG_DFL : previousBreak);
}
