// File descriptions and find-first/next over one directory.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.h"

// Closes its directory when it goes, also on the way out of an exception.
struct FindState {
  DIR* dir = nullptr;
  std::string directory;  // host form, with its trailing backslash or empty
  std::string pattern;    // the wildcard name

  ~FindState() {
    if (dir != nullptr) closedir(dir);
  }
};

namespace {

// Folds ASCII letters only; other bytes must match exactly.
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Wildcards the way the find functions take them: * any run, ? one
// character, case folded; "*.*" also matches names without a dot.
bool NameMatches(const char* name, const char* pattern) {
  if (strcmp(pattern, "*.*") == 0 || strcmp(pattern, "*") == 0) return true;
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      // Remembers the last star and where its run ends, starting with an empty run.
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || Fold(*pattern) == Fold(*name)) {
      pattern++;
      name++;
    } else if (star != nullptr) {
      // On a mismatch the star takes one more byte and matching restarts after it. For "aXbXc"
      // against "*Xc", the first X fails at b, so the run grows to "aXb" and the rest matches.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') pattern++;
  return *pattern == '\0';
}

bool NextMatch(FindState* search, FileDescription* found) {
  while (dirent* entry = readdir(search->dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    // Each byte of a name can grow to three, as ToHostPath does with a backslash.
    char name[NAME_MAX * 3 + 1];
    if (!ToHostPath(entry->d_name, name, sizeof name)) continue;
    if (!NameMatches(name, search->pattern.c_str())) continue;
    std::string full = search->directory + name;
    // An entry that cannot be described, such as one deleted since readdir, is passed over and the
    // search goes on.
    if (DescribeFile(full.c_str(), found) == 0) return true;
  }
  return false;
}

}  // namespace

int DescribeFile(const char* name, FileDescription* out) {
  char path[PATH_MAX];
  struct stat st;
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  if (lstat(path, &st) != 0) return errno;
  const bool link = S_ISLNK(st.st_mode);
  struct stat target;
  // A link is described by its target, and kAttrLink below still marks it. A dangling link keeps
  // the facts of the link itself.
  if (link && stat(path, &target) == 0) st = target;
  *out = FileDescription{};
  if (S_ISDIR(st.st_mode))
    out->attributes = kAttrDirectory;
  else
    out->attributes = (st.st_mode & S_IWUSR) == 0 && !S_ISLNK(st.st_mode) ? kAttrReadOnly : kAttrArchive;
  if (link) out->attributes |= kAttrLink;
  // POSIX stat has no creation time, so the modification time is given for it.
  UnixTimeToFileTime(static_cast<int64_t>(st.st_mtime), out->creationTime);
  UnixTimeToFileTime(static_cast<int64_t>(st.st_atime), out->lastAccessTime);
  UnixTimeToFileTime(static_cast<int64_t>(st.st_mtime), out->lastWriteTime);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  // A size of 5 GiB, 0x140000000, splits into high 1 and low 0x40000000.
  out->sizeHigh = static_cast<uint32_t>(size >> 32);
  out->sizeLow = static_cast<uint32_t>(size);
  const char* base = strrchr(path, '/');
  base = base != nullptr ? base + 1 : path;
  char hostBase[NAME_MAX * 3 + 1];
  if (!ToHostPath(base, hostBase, sizeof hostBase)) return ENAMETOOLONG;
  size_t n = strnlen(hostBase, sizeof out->name - 1);
  memcpy(out->name, hostBase, n);
  return 0;
}

// Splits at the last separator of either kind: "docs\*.txt" searches "docs\" for "*.txt". Null
// means the directory did not open or nothing matched; otherwise the caller owns the state and
// ends it with DirFindClose.
FindState* DirFindFirst(const char* pattern, FileDescription* found) {
  if (pattern == nullptr) return nullptr;
  const char* cut = nullptr;
  for (const char* p = pattern; *p != '\0'; p++)
    if (*p == '\\' || *p == '/') cut = p;
  std::string directory = cut != nullptr ? std::string(pattern, static_cast<size_t>(cut - pattern + 1)) : "";
  char path[PATH_MAX];
  // Without a directory part the current one is read, but search->directory stays empty, so that
  // names are looked up without a prefix.
  if (!ToSystemPath(directory.empty() ? "." : directory.c_str(), path, sizeof path)) return nullptr;
  auto search = std::make_unique<FindState>();
  search->directory = directory;
  search->pattern = cut != nullptr ? cut + 1 : pattern;
  search->dir = opendir(path);
  // On failure the unique_ptr destroys the state, which closes a directory already opened.
  if (search->dir == nullptr || !NextMatch(search.get(), found)) return nullptr;
  return search.release();
}

bool DirFindNext(FindState* search, FileDescription* found) { return search != nullptr && NextMatch(search, found); }

// The destructor closes the directory; null is allowed, as delete ignores it.
void DirFindClose(FindState* search) {
  delete search;
}
