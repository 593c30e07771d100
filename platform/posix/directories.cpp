// Directories, renaming and the temporary directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// Creates, removes, renames and tests directories by host-form names, and supplies the temporary
// directory and name components. The calls that change the file system first turn the name into a
// system path, and return 0 or an errno value; a null name gives ENAMETOOLONG, like one that does
// not fit.
int MakeDirectory(const char* name) {
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  return mkdir(path, 0777) == 0 ? 0 : errno;
}

int RemoveEmptyDirectory(const char* name) {
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  return rmdir(path) == 0 ? 0 : errno;
}

int RenameFile(const char* from, const char* to) {
  char source[PATH_MAX];
  char target[PATH_MAX];
  if (from == nullptr || to == nullptr || !ToSystemPath(from, source, sizeof source) ||
      !ToSystemPath(to, target, sizeof target))
    return ENAMETOOLONG;
  // An existing target file is replaced in one step, so its name is never absent in between.
  return rename(source, target) == 0 ? 0 : errno;
}

int IsExistingDirectory(const char* name) {
  uint32_t attributes;
  return QueryAttributes(name, &attributes) == 0 && (attributes & kAttrDirectory) != 0 ? 1 : 0;
}

bool GetTempDirectory(char* out, size_t size) {
  const char* dir = getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps dir[n - 1] below within the string.
  if (dir == nullptr || dir[0] == '\0') dir = "/tmp";
  size_t n = strlen(dir);
  bool slash = dir[n - 1] == '/';
  if (n + (slash ? 1 : 2) > size) return false;
  if (!ToHostPath(dir, out, size)) return false;
  if (!slash) {
    out[n] = '\\';
    out[n + 1] = '\0';
  }
  return true;
}

int IsRemovableDrive(const char*) { return 0; }

// Every byte but '/' and NUL may be in a name here; a separator never reaches this.
size_t MakeCreatableComponent(const char* part, size_t length, char* out, size_t size) {
  // Cuts at size and adds no terminator; the caller must use the returned length.
  size_t n = length < size ? length : size;
  memcpy(out, part, n);
  return n;
}
