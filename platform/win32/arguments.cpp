// The command line and the console: the wide command line holds every name
// whatever the ANSI code page, and the console shows UTF-8 once told so.
#include "platform/win32/win32.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/terminal.h"
#include "platform/win32/wide_names.h"

namespace {

UINT savedOutputPage = 0;

void RestoreOutputPage() {
  if (savedOutputPage != 0) SetConsoleOutputCP(savedOutputPage);
}

}  // namespace

std::vector<std::string> ReadArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; i++) arguments.push_back(NarrowToUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

// A console shows the bytes in its output code page: UTF-8 while we run,
// the user's page again afterwards. Redirected output is UTF-8 bytes as written.
void PrepareTerminalText() {
  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                       GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
  if (!console || GetConsoleOutputCP() == CP_UTF8) return;
  savedOutputPage = GetConsoleOutputCP();
  if (SetConsoleOutputCP(CP_UTF8))
    std::atexit(RestoreOutputPage);
  else
    savedOutputPage = 0;
}

void MakeOutputBinary() {
  fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}
