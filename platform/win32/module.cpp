// The plug-in's own module, and loading libraries by name.
#include "platform/win32/win32.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_names.h"

namespace {

// The function's own address picks the module that contains this code, which need not be the
// program's executable. The reference count is unchanged, so the handle must not be freed.
HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModule), &module);
  return module;
}

}  // namespace

bool GetOwnModuleDirectory(char* out, size_t size) {
  // The name may be longer than MAX_PATH: the buffer grows until it fits.
  std::wstring file(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(OwnModule(), file.data(), static_cast<DWORD>(file.size()));
    if (n == 0) return false;
    // A cut name returns the full buffer size, so only a smaller count proves that the name is
    // whole.
    if (n < file.size()) {
      file.resize(n);
      break;
    }
    // From 260 units the buffer doubles up to 33280, and a name that does not fit even there is
    // given up.
    if (file.size() >= 32768) return false;
    file.resize(file.size() * 2);
  }
  size_t slash = file.rfind(L'\\');
  if (slash == std::wstring::npos) return false;
  // The backslash is kept: "C:\p\x.dll" gives "C:\p\".
  file.resize(slash + 1);
  const std::string name = NarrowToUtf8(file.c_str());
  return ToHostPath(name.c_str(), out, size);
}

void* GetOwnModuleHandle() { return OwnModule(); }

void* LoadSharedLibrary(const char* name) {
  std::wstring path;
  if (ToWidePath(name, &path) != 0) return nullptr;
  // Always a full name: the search order would otherwise look elsewhere first.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* BindFunction(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeSharedLibrary(void* library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

void PlatformLibraryName(const char* baseName, char* out, size_t size) {
  // A dot anywhere in baseName, even in a directory part, counts as an extension: "codec" becomes
  // "codec.dll", "codec.bin" stays.
  if (strchr(baseName, '.') != nullptr)
    snprintf(out, size, "%s", baseName);
  else
    snprintf(out, size, "%s.dll", baseName);
}
