// The plug-in's own module, and loading libraries by name.
#include "platform/win32/win32.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// The function passes its own address, so the system finds the module that contains this code,
// whatever its file is called. The reference count is left alone, so callers must not free the
// handle.
HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&OwnModule), &module);
  return module;
}

}  // namespace

bool GetOwnModuleDirectory(char* out, size_t size) {
  char file[MAX_PATH];
  DWORD n = GetModuleFileNameA(OwnModule(), file, sizeof file);
  // Zero is a failure; a result equal to the buffer size means the path was cut.
  if (n == 0 || n >= sizeof file) return false;
  char* slash = strrchr(file, '\\');
  if (slash == nullptr) return false;
  // Cuts behind the last backslash, so "C:\tools\x.dll" gives "C:\tools\".
  slash[1] = '\0';
  return ToHostPath(file, out, size);
}

void* GetOwnModuleHandle() { return OwnModule(); }

void* LoadSharedLibrary(const char* name) {
  char path[MAX_PATH];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return nullptr;
  // Always a full name: the search order would otherwise look elsewhere first.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* BindFunction(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeSharedLibrary(void* library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

void PlatformLibraryName(const char* baseName, char* out, size_t size) {
  // A dot anywhere counts as an extension: "codec" becomes "codec.dll", "codec.1" stays as it is.
  if (strchr(baseName, '.') != nullptr)
    snprintf(out, size, "%s", baseName);
  else
    snprintf(out, size, "%s.dll", baseName);
}
