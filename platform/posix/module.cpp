// The plug-in's own module, and loading libraries by name.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// The file this code was loaded from: the shared library, or the program
// when it is linked in.
bool OwnModuleFile(char* out, size_t size) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnModuleFile), &info) != 0 && info.dli_fname != nullptr &&
      strchr(info.dli_fname, '/') != nullptr) {
    char resolved[PATH_MAX];
    const char* name = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    if (strlen(name) + 1 > size) return false;
    strcpy(out, name);
    return true;
  }
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  return true;
}

}  // namespace

bool GetOwnModuleDirectory(char* out, size_t size) {
  char file[PATH_MAX];
  if (!OwnModuleFile(file, sizeof file)) return false;
  char* slash = strrchr(file, '/');
  if (slash == nullptr) return false;
  slash[1] = '\0';
  return ToHostPath(file, out, size);
}

void* GetOwnModuleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnModuleFile), &info) != 0 && info.dli_fbase != nullptr) return info.dli_fbase;
  return reinterpret_cast<void*>(&OwnModuleFile);
}

void* LoadSharedLibrary(const char* name) {
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return nullptr;
  // A name without a directory would search the system's paths: always pass one.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* BindFunction(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void FreeSharedLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}

void PlatformLibraryName(const char* baseName, char* out, size_t size) {
  if (strchr(baseName, '.') != nullptr)
    snprintf(out, size, "%s", baseName);
  else
    snprintf(out, size, "lib%s.so", baseName);
}
