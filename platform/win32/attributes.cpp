// Windows attribute bits, as the system keeps them.
#include "platform/win32/win32.h"

#include "platform/platform.h"

// Reads and changes attribute bits by path, answering 0 or an errno value; a missing name counts
// as ENAMETOOLONG.
int QueryAttributes(const char* name, uint32_t* attributes) {
  char path[MAX_PATH];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  DWORD value = GetFileAttributesA(path);
  if (value == INVALID_FILE_ATTRIBUTES) return LastErrno();
  *attributes = value & (kAttrReadOnly | kAttrDirectory | kAttrArchive | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  return 0;
}

int ChangeAttributes(const char* name, uint32_t attributes) {
  char path[MAX_PATH];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  DWORD value = GetFileAttributesA(path);
  if (value == INVALID_FILE_ATTRIBUTES) return LastErrno();
  // Directories are left as they are and reported as success.
  if (value & FILE_ATTRIBUTE_DIRECTORY) return 0;
  value = (attributes & kAttrReadOnly) ? value | FILE_ATTRIBUTE_READONLY : value & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is dropped beside other bits and set when
  // none remain.
  value &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  return SetFileAttributesA(path, value != 0 ? value : FILE_ATTRIBUTE_NORMAL) ? 0 : LastErrno();
}
