#include "reader/extract_path.h"

#include <cstring>

#include "interface/context.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kNamesOnly = 0;
constexpr int32_t kStripRelativePath = 1;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A component that a file system could read as "here" or "up": ".", "..",
// and on Windows also "..." or ".. " (trailing dots and spaces are dropped).
bool IsDotComponent(const char* begin, size_t length) {
  bool dot = false;
  for (size_t i = 0; i < length; i++) {
    if (begin[i] == '.') {
      dot = true;
    } else if (begin[i] != ' ') {
      return false;
    }
  }
  return dot;
}

// relativePath without a trailing separator, so "docs" and "docs\" strip alike.
size_t RelativePrefixLength(const char* relativePath) {
  size_t n = strlen(relativePath);
  while (n > 0 && IsSeparator(relativePath[n - 1])) n--;
  return n;
}

// Removes relativePath from the front of name when name lies inside it:
// "docs\sub\a.txt" -> "sub\a.txt", "docs" -> "", "docsx\a.txt" unchanged.
const char* StripRelativePath(const char* relativePath, const char* name) {
  size_t n = RelativePrefixLength(relativePath);
  if (n == 0 || strncmp(name, relativePath, n) != 0) return name;
  for (size_t i = 0; i < n; i++) {
    if (IsSeparator(relativePath[i]) != IsSeparator(name[i])) return name;
  }
  if (name[n] == '\0') return name + n;
  return IsSeparator(name[n]) ? name + n + 1 : name;
}

int TooLong(char* destination) {
  destination[0] = '\0';
  return kTooLong;
}

}  // namespace

ExtractionTarget HostExtractionTarget(const ArchiveContext& context) {
  return ExtractionTarget{context.outputPath, context.relativePath, context.decompression.pathsMode, true, false};
}

int BuildExtractPath(const ExtractionTarget& target, const char* entryName, char* destination, size_t size) {
  if (size == 0) return kTooLong;
  destination[0] = '\0';  // also what a refused name leaves behind
  char name[kDestinationSize];
  size_t length = strnlen(entryName, sizeof name - 1);
  for (size_t i = 0; i < length; i++) name[i] = entryName[i] == '/' ? '\\' : entryName[i];
  name[length] = '\0';

  int32_t mode = target.pathsMode;
  const char* rest = name;
  if (mode == kNamesOnly) {
    const char* last = strrchr(rest, '\\');
    if (last != nullptr) rest = last + 1;
  } else if (*rest == '\\') {
    rest++;
  }
  if (mode == kStripRelativePath) rest = StripRelativePath(target.relativePath, rest);

  // Leading drive prefixes and separators: an absolute name becomes relative.
  for (;;) {
    if (((rest[0] | 0x20) >= 'a' && (rest[0] | 0x20) <= 'z') && rest[1] == ':') {
      rest += 2;
    } else if (IsSeparator(*rest)) {
      rest++;
    } else {
      break;
    }
  }

  // No output directory set: the current one, never the root.
  const char* base = target.outputPath[0] != '\0' ? target.outputPath : ".\\";
  size_t out = strnlen(base, size);
  if (out + 1 >= size) return kTooLong;
  memcpy(destination, base, out);
  if (destination[out - 1] != '\\') destination[out++] = '\\';
  size_t prefix = out;
  // Copy the components that name something; drop empty, "." and "..".
  while (*rest != '\0') {
    const char* end = rest;
    while (*end != '\0' && !IsSeparator(*end)) end++;
    size_t part = static_cast<size_t>(end - rest);
    if (part > 0 && !IsDotComponent(rest, part)) {
      if (out > prefix) {
        if (out + 1 >= size) return TooLong(destination);
        destination[out++] = '\\';
      }
      // A control character (ESC, CR, ...) in a created name would act on
      // every terminal that lists it: each becomes '_'.
      char clean[kDestinationSize];
      size_t cleanLength = part < sizeof clean ? part : sizeof clean;
      for (size_t i = 0; i < cleanLength; i++) {
        const auto c = static_cast<unsigned char>(rest[i]);
        clean[i] = c < 0x20 || c == 0x7F ? '_' : rest[i];
      }
      // And what the system cannot create as it stands (a device name, a
      // trailing dot) is created under a name of its own; a rebuild's
      // extraction into the plug-in's own directory keeps every name as it is.
      char made[kDestinationSize + 1];
      const size_t madeLength = target.privateTree ? (memcpy(made, clean, cleanLength), cleanLength)
                                                   : MakeCreatableComponent(clean, cleanLength, made, sizeof made);
      if (cleanLength < part || out + madeLength >= size) return TooLong(destination);
      memcpy(destination + out, made, madeLength);
      out += madeLength;
    }
    rest = *end != '\0' ? end + 1 : end;
  }
  if (out == prefix) out = 0;  // nothing of the name is left
  destination[out] = '\0';
  return out > 0 ? 1 : 0;
}
