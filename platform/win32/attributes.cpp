// Windows attribute bits, as the system keeps them.
#include "platform/win32/win32.h"

#include "platform/platform.h"
#include "platform/win32/wide_names.h"

// Only the five bits named in the mask are passed on; *attributes is left unset on an error.
int QueryAttributes(const char* name, uint32_t* attributes) {
  std::wstring path;
  if (int error = ToWidePath(name, &path); error != 0) return error;
  DWORD value = GetFileAttributesW(path.c_str());
  if (value == INVALID_FILE_ATTRIBUTES) return LastErrno();
  *attributes = value & (kAttrReadOnly | kAttrDirectory | kAttrArchive | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  return 0;
}

// Only the read-only bit is taken from attributes; the file's other bits stay, and a directory is
// left alone with success reported.
int ChangeAttributes(const char* name, uint32_t attributes) {
  std::wstring path;
  if (int error = ToWidePath(name, &path); error != 0) return error;
  DWORD value = GetFileAttributesW(path.c_str());
  if (value == INVALID_FILE_ATTRIBUTES) return LastErrno();
  if (value & FILE_ATTRIBUTE_DIRECTORY) return 0;
  value = (attributes & kAttrReadOnly) ? value | FILE_ATTRIBUTE_READONLY : value & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  // NORMAL is valid only by itself, so it comes out here and stands in below when no other bit is
  // left.
  value &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  return SetFileAttributesW(path.c_str(), value != 0 ? value : FILE_ATTRIBUTE_NORMAL) ? 0 : LastErrno();
}
