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

// What Windows keeps of a file beside its data: the read-only, hidden and
// system attributes. A read-only archive stays read-only after a change.
int CopyFileMode(const char* from, const char* to) {
  std::wstring source;
  std::wstring target;
  if (int error = ToWidePath(from, &source); error != 0) return error;
  if (int error = ToWidePath(to, &target); error != 0) return error;
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD was = GetFileAttributesW(source.c_str());
  const DWORD now = GetFileAttributesW(target.c_str());
  if (was == INVALID_FILE_ATTRIBUTES || now == INVALID_FILE_ATTRIBUTES) return LastErrno();
  const DWORD value = (now & ~kept & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | (was & kept);
  return SetFileAttributesW(target.c_str(), value != 0 ? value : FILE_ATTRIBUTE_NORMAL) ? 0 : LastErrno();
}

uint32_t DrawRandomNumber() {
  unsigned int value = 0;
  if (rand_s(&value) == 0) return value;
  // No entropy source: the clock and the process id still differ between
  // two processes, and the caller's exclusive creation settles any clash.
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint32_t>(now.QuadPart) ^ static_cast<uint32_t>(GetCurrentProcessId()) << 16;
}
