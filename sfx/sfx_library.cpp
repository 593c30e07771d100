/*
 * Finds, loads and binds the self-extracting library. A directory stored in the context takes
 * precedence over the module's own, and an empty one means no override.
 */
#include "sfx/sfx_library.h"

#include <cstring>

#include "interface/context.h"
#include "platform/platform.h"

void* LoadSfxLibrary(const ArchiveContext& context) {
  char path[kPathSize];
  char fileName[64];
  PlatformLibraryName("JtLib40.kvq", fileName, sizeof fileName);
  if (context.sfxLibraryDirectory[0] != '\0') {
    strcpy(path, context.sfxLibraryDirectory);
  } else if (!GetOwnModuleDirectory(path, sizeof path)) {
    return nullptr;
  }
  if (strlen(path) + strlen(fileName) >= sizeof path) return nullptr;
  strcat(path, fileName);
  return LoadSharedLibrary(path);
}

void* BindSfxFunction(void* library, const char* name) { return BindFunction(library, name); }

void FreeSfxLibrary(void* library) { FreeSharedLibrary(library); }

void OverrideSfxLibraryDirectory(ArchiveContext& context, const char* directory) {
  char* const overrideDirectory = context.sfxLibraryDirectory;
  overrideDirectory[0] = '\0';
  if (directory == nullptr) return;
  const size_t n = strlen(directory);
  // Leaves room for an added separator and the terminator: a field of 100 bytes takes at most 97
  // characters. A longer directory leaves the override empty.
  if (n + 2 >= sizeof context.sfxLibraryDirectory) return;
  memcpy(overrideDirectory, directory, n + 1);
  // LoadSfxLibrary appends the file name directly, so the directory must end in a separator.
  if (n > 0 && overrideDirectory[n - 1] != '\\' && overrideDirectory[n - 1] != '/') strcat(overrideDirectory, "\\");
}
