#include "platform/win32/win32.h"

#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_names.h"

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

int IsProcessRunning(int pid) {
  if (pid <= 0) return 1;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER ? 0 : 1;
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running ? 1 : 0;
}

// A directory that is no reparse point; what a user may delete there is the
// system's to say.
int IsOwnDirectory(const char* name) {
  std::wstring wide;
  if (name == nullptr || ToWidePath(name, &wide) != 0) return 0;
  const DWORD a = GetFileAttributesW(wide.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0 && (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0
             ? 1
             : 0;
}
