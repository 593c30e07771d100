// File mask lists: splitting masks into their parts and matching names.
#include "interface/mask_list.h"

#include <cstring>
#include <new>

#include "interface/linked_list.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

// Copies at most size - 1 bytes of [begin, end) and terminates.
void CopyPart(const char* begin, const char* end, char* out, size_t size) {
  size_t n = static_cast<size_t>(end - begin);
  // size must be at least 1, since size - 1 would wrap round at 0.
  if (n > size - 1) n = size - 1;
  memcpy(out, begin, n);
  out[n] = '\0';
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void ToBackslashes(const char* source, char* destination, size_t size) {
  size_t i = 0;
  for (; source[i] != '\0' && i + 1 < size; i++) destination[i] = source[i] == '/' ? '\\' : source[i];
  destination[i] = '\0';
}

// The Windows rules: a leading letter and colon is the drive, the directory
// runs to the last separator, the extension starts at the last dot of the
// final component.
void SplitPath(const char* path, PathParts* parts) {
  const char* end = path + strlen(path);
  const char* component = path;
  // Without a separator the drive alone is the directory: C:a.txt gives C:, a and txt.
  if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':')
    component = path + 2;
  for (const char* p = component; p < end; p++)
    if (IsSeparator(*p)) component = p + 1;
  // The search starts at the final component, so a.b\c has no extension, while b.tar.gz gives
  // b.tar and gz.
  const char* dot = nullptr;
  for (const char* p = component; p < end; p++)
    if (*p == '.') dot = p;
  CopyPart(path, component, parts->dir, sizeof parts->dir);
  for (char* p = parts->dir; *p != '\0'; p++)
    if (*p == '/') *p = '\\';
  if (dot != nullptr) {
    CopyPart(component, dot, parts->name, sizeof parts->name);
    CopyPart(dot + 1, end, parts->ext, sizeof parts->ext);
  } else {
    CopyPart(component, end, parts->name, sizeof parts->name);
    parts->ext[0] = '\0';
  }
}

bool WildMatch(const char* text, const char* pattern) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern != '*') {
    if (*text == '\0' || (*pattern != '?' && *pattern != *text)) return false;
    return WildMatch(text + 1, pattern + 1);
  }
  char c = pattern[1];
  if (c == '\0') return true;
  // Each place where the character after the * occurs is tried in turn: for ABCB and *B, the first
  // B leaves CB unmatched, the second ends both strings and matches.
  for (const char* t = text; *t != '\0'; t++)
    if ((c == '?' || *t == c) && WildMatch(t + 1, pattern + 2)) return true;
  return false;
}

// Upper-cased copy of a field the host filled; false when it does not fit,
// since no entry name can then match it.
static bool CopyUpperBounded(const char* source, size_t sourceSize, char* destination, size_t size) {
  // The field may be full with no terminator, so the length is bounded by its size.
  size_t n = strnlen(source, sourceSize);
  if (n >= size) return false;
  memcpy(destination, source, n);
  destination[n] = '\0';
  AnsiUpper(destination);
  return true;
}

bool MatchesMaskList(const char* name, const FileMaskList* list) {
  if (list == nullptr || list->head == nullptr) return true;
  char upper[kPathSize];
  ToBackslashes(name, upper, sizeof upper);
  // The name and each mask are upper-cased the same way, because the comparisons below are exact.
  UpperCaseCopy(upper, upper);
  PathParts parts;
  SplitPath(upper, &parts);
  size_t dirLength = strlen(parts.dir);
  for (const FileMaskNode* node = list->head; node != nullptr; node = node->next) {
    char dir[kPathSize];
    char nodeName[256];
    char nodeExt[256];
    const char* nodeDir = node->dir != nullptr ? node->dir : "";
    if (!CopyUpperBounded(nodeDir, sizeof dir, dir, sizeof dir) ||
        !CopyUpperBounded(node->name, sizeof node->name, nodeName, sizeof nodeName) ||
        !CopyUpperBounded(node->ext, sizeof node->ext, nodeExt, sizeof nodeExt))
      continue;
    // Name and extension are matched apart, so *.* also takes README, whose empty extension fits
    // *, while a lone * has an empty extension and takes only names without one.
    if (!WildMatch(parts.ext, nodeExt) || !WildMatch(parts.name, nodeName)) continue;
    size_t nodeDirLength = strlen(dir);
    if (nodeName[0] == '*') {
      // A mask that starts with * covers its directory and everything below it.
      if (nodeDirLength == 0 || (dirLength >= nodeDirLength && memcmp(parts.dir, dir, nodeDirLength) == 0))
        return true;
    } else if (strcmp(parts.dir, dir) == 0) {
      return true;
    }
  }
  return false;
}

void UpperCaseCopy(const char* source, char* destination) {
  // The two may overlap; destination needs room for the source and its terminator.
  if (source != destination) memmove(destination, source, strlen(source) + 1);
  AnsiUpper(destination);
}

// \\server\share\dir\f becomes \dir\f; \\server\share becomes empty;
// \\server becomes server.
void StripSharePrefix(const char* source, char* destination) {
  const char* start = source;
  if (source[0] == '\\' && source[1] == '\\') {
    const char* first = strchr(source + 2, '\\');
    if (first == nullptr) {
      start = source + 2;
    } else {
      const char* second = strchr(first + 1, '\\');
      // With no path after the share, start points at the terminator and the result is empty.
      start = second != nullptr ? second : first + strlen(first);
    }
  }
  memmove(destination, start, strlen(start) + 1);
}

// Clears the pointers and frees nothing, so a list that holds nodes has to go through FreeMaskList
// first.
void InitMaskList(FileMaskList* list) {
  if (list != nullptr) list->head = list->tail = nullptr;
}

void FreeMaskList(FileMaskList* list) {
  if (list == nullptr) return;
  FreeNodes(list, [](FileMaskNode* node) {
    // The directory is a separate array owned by its node, so it is freed while the node can still
    // be read.
    delete[] node->dir;
    delete node;
  });
}

bool MakeAllFilesList(FileMaskList* list) {
  InitMaskList(list);
  return AddMaskNode("*.*", list);
}

// Null arguments give 0 without a status; a failed allocation gives 0 and records noMemory.
int AppendMask(ArchiveContext& context, const char* mask, FileMaskList* list) {
  if (mask == nullptr || list == nullptr) return 0;
  if (!AddMaskNode(mask, list)) {
    SetStatus(context, status::noMemory);
    return 0;
  }
  return 1;
}

// Splits the mask and links a new node with its parts. The list is touched last, so a failed
// allocation leaves it unchanged.
bool AddMaskNode(const char* mask, FileMaskList* list) {
  PathParts parts;
  SplitPath(mask, &parts);
  size_t dirLength = strlen(parts.dir);
  char* dir = new (std::nothrow) char[dirLength + 1];
  if (dir == nullptr) return false;
  memcpy(dir, parts.dir, dirLength + 1);
  FileMaskNode* node = new (std::nothrow) FileMaskNode{};
  if (node == nullptr) {
    delete[] dir;
    return false;
  }
  node->dir = dir;
  memcpy(node->name, parts.name, sizeof node->name);
  memcpy(node->ext, parts.ext, sizeof node->ext);
  AppendNode(list, node);
  return true;
}
