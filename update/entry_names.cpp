// Entry names against host names.
#include "update/entry_names.h"

#include <cstdio>
#include <cstring>

#include "interface/context.h"
#include "interface/mask_list.h"

namespace {

// Brings host names and entry names into one comparable form and decides by plain string equality
// whether they mean the same file. CleanName unifies the separators, strips prefixes and drops
// components, and ComparableName adds the upper case. FindNewFileForEntry goes from an archive
// entry to a node of the host's list, while IsNameKept and IsNodeKept go from the host's side to
// the list of kept names. A list node whose full name does not fit its buffer is passed over.
void RemoveFront(char* name, size_t count) { memmove(name, name + count, strlen(name) + 1 - count); }

// Backslashes, prefixes removed, and the empty, "." and ".." components
// left out as the header writer leaves them out.
void CleanName(const char* name, char* out, size_t size) {
  char work[kPathSize * 2];
  ToBackslashes(name, work, sizeof work);
  StripNamePrefix(work);
  size_t length = 0;
  out[0] = '\0';
  for (char* p = work; *p != '\0';) {
    char* end = strchr(p, '\\');
    size_t n = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    // A ".." is dropped, not resolved: `.\a\\..\b` becomes `a\b`, with `a` still there.
    bool skip = n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.');
    // The sum leaves room for a separator and the terminator; a component that does not fit is
    // left out whole, not cut.
    if (!skip && length + n + 2 < size) {
      if (length > 0) out[length++] = '\\';
      memcpy(out + length, p, n);
      length += n;
      out[length] = '\0';
    }
    p += n;
    // Stepping over the separator ends the loop after a trailing backslash, so `dir\` and `dir`
    // get the same form.
    if (*p == '\\') p++;
  }
}

// The form two names are compared in: clean and upper case.
void ComparableName(const char* name, char* out, size_t size) {
  CleanName(name, out, size);
  UpperCaseCopy(out, out);
}

// relativePath and a backslash, when set, in front of name.
bool WithRelativePath(ArchiveContext& context, const char* name, char* out, size_t size) {
  int n = context.relativePath[0] != '\0' ? snprintf(out, size, "%s\\%s", context.relativePath, name)
                                          : snprintf(out, size, "%s", name);
  // snprintf returns the length it needed, so a result of size or more means the name was cut.
  return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

void StripNamePrefix(char* name) {
  if (name[0] == '\\') {
    if (name[1] == '\\') {
      StripSharePrefix(name, name);
      if (name[0] == '\\') RemoveFront(name, 1);
    } else {
      RemoveFront(name, 1);
    }
  }
  // `C:\dir` loses three characters and becomes `dir`; a bare `C:` loses two and becomes empty.
  if (name[0] != '\0' && name[1] == ':') RemoveFront(name, name[2] != '\0' ? 3 : 2);
  // Only a whole ".." component: "..foo" is an ordinary name.
  if (name[0] == '.' && name[1] == '.' && (name[2] == '\\' || name[2] == '\0')) RemoveFront(name, name[2] != '\0' ? 3 : 2);
}

void ComparableEntryName(const char* name, char* out, size_t size) { ComparableName(name, out, size); }

void CleanEntryName(const char* name, char* out, size_t size) { CleanName(name, out, size); }

bool NodeName(const FileMaskNode& node, char* out, size_t size) {
  // dir is joined without a separator, so it must end in its own: `sub\`, `a` and `txt` give
  // `sub\a.txt`.
  int n = snprintf(out, size, "%s%s%s%s", node.dir != nullptr ? node.dir : "", node.name,
                   node.ext[0] != '\0' ? "." : "", node.ext);
  return n >= 0 && static_cast<size_t>(n) < size;
}

bool FindNewFileForEntry(ArchiveContext& context, const char* entryName, const FileMaskList* hostList,
                         char* newStoredName, char* newSourcePath) {
  char key[kPathSize * 2];
  ComparableName(entryName, key, sizeof key);
  if (hostList == nullptr) return false;
  for (const FileMaskNode* node = hostList->head; node != nullptr; node = node->next) {
    char plain[kPathSize];
    char candidate[kPathSize];
    char source[kSourcePathSize];
    // With relativePath `docs`, inputPath `C:\in\` and paths stored, node `sub\a.txt` gives
    // candidate `docs\sub\a.txt` and source `C:\in\sub\a.txt`.
    if (!NodeName(*node, plain, sizeof plain) || !WithRelativePath(context, plain, candidate, sizeof candidate) ||
        snprintf(source, sizeof source, "%s%s", context.compression.storePaths == 1 ? context.inputPath : "", plain) >=
            static_cast<int>(sizeof source))
      continue;
    char compared[kPathSize * 2];
    if (context.compression.storePaths == 1) {
      ComparableName(candidate, compared, sizeof compared);
    } else {
      // Only this side loses its directory; key keeps the entry's whole path, so an entry stored
      // under a directory does not match here.
      snprintf(compared, sizeof compared, "%s%s%s", node->name, node->ext[0] != '\0' ? "." : "", node->ext);
      UpperCaseCopy(compared, compared);
    }
    if (strcmp(compared, key) != 0) continue;
    // The stored name goes first: when both results share one buffer, the source path must be the
    // one that remains.
    memcpy(newStoredName, candidate, strlen(candidate) + 1);
    memcpy(newSourcePath, source, strlen(source) + 1);
    return true;
  }
  return false;
}

bool IsNameKept(ArchiveContext& context, const char* name, const FileMaskList* keptNames) {
  char probe[kPathSize * 2];
  char relative[kPathSize * 2];
  if (!WithRelativePath(context, name, relative, sizeof relative)) return false;
  ComparableName(relative, probe, sizeof probe);
  if (keptNames == nullptr) return false;
  for (const FileMaskNode* node = keptNames->head; node != nullptr; node = node->next) {
    char entry[kPathSize];
    char compared[kPathSize * 2];
    if (!NodeName(*node, entry, sizeof entry)) continue;
    // Kept names are compared without relativePath in front, so the list must hold names as they
    // are stored, while name is given as the host lists it.
    ComparableName(entry, compared, sizeof compared);
    if (strcmp(compared, probe) == 0) return true;
  }
  return false;
}

bool IsNodeKept(ArchiveContext& context, const FileMaskNode& node, const FileMaskList* keptNames) {
  char plain[kPathSize * 2];
  // IsNameKept puts relativePath in front, which is right only when paths are stored; the bare
  // name below is compared without it.
  if (context.compression.storePaths == 1)
    return NodeName(node, plain, sizeof plain) && IsNameKept(context, plain, keptNames);
  snprintf(plain, sizeof plain, "%s%s%s", node.name, node.ext[0] != '\0' ? "." : "", node.ext);
  char probe[kPathSize * 2];
  ComparableName(plain, probe, sizeof probe);
  for (const FileMaskNode* kept = keptNames != nullptr ? keptNames->head : nullptr; kept != nullptr; kept = kept->next) {
    char entry[kPathSize];
    char compared[kPathSize * 2];
    if (!NodeName(*kept, entry, sizeof entry)) continue;
    // The kept name keeps its directory here, so `sub\a.txt` does not settle a node stored as
    // `a.txt`.
    ComparableName(entry, compared, sizeof compared);
    if (strcmp(compared, probe) == 0) return true;
  }
  return false;
}
