// Private directories, random numbers for temporary names, file modes.
#define _CRT_RAND_S
#include <stdlib.h>

#include "platform/win32/win32.h"

#include "platform/platform.h"
#include "platform/win32/wide_names.h"

int MakePrivateDirectory(const char* name) {
  std::wstring path;
  if (int error = ToWidePath(name, &path); error != 0) return error;
  // The user's own temporary directory is private to the user already.
  return CreateDirectoryW(path.c_str(), nullptr) ? 0 : LastErrno();
}

// Windows files have no permission bits beyond read-only, which the writers
// carry themselves.
int CopyFileMode(const char*, const char*) { return 0; }

uint32_t DrawRandomNumber() {
  unsigned int value = 0;
  if (rand_s(&value) == 0) return value;
  // No entropy source: the clock and the process id still differ between
  // two processes, and the caller's exclusive creation settles any clash.
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint32_t>(now.QuadPart) ^ static_cast<uint32_t>(GetCurrentProcessId()) << 16;
}
