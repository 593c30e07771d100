// The temporary file beside a file, as every system's layer names it: the
// file's own name (at most kMaxBaseKept bytes of it), a dot, eight
// characters, ".tmp"; at most kMaxTempFiles at a time, each remembered in a
// slot until it is moved to its place or deleted. A system supplies its
// separator, the alphabet its names can tell apart and the seed; it keeps
// the slots itself, as what else reads them differs (a signal handler, a
// console event's thread).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace temp_slot {

constexpr int kMaxTempFiles = 8;
constexpr unsigned kAttempts = 100;    // a clash only costs another try
constexpr size_t kMaxBaseKept = 200;   // room for the suffix within a component
constexpr size_t kSuffixLength = 8;
constexpr size_t kAddedLength = 1 + kSuffixLength + 4;  // ".", the suffix, ".tmp"

// Where the name of the file beside which a temporary one is made starts
// (after its directory) and how much of it the temporary name keeps.
struct Beside {
  size_t directoryLength;  // with the separator
  size_t baseLength;
};

inline Beside SplitBeside(const char* path, char separator) {
  const char* last = strrchr(path, separator);
  Beside b{last != nullptr ? static_cast<size_t>(last - path + 1) : 0, 0};
  b.baseLength = strlen(path + b.directoryLength);
  if (b.baseLength > kMaxBaseKept) b.baseLength = kMaxBaseKept;
  return b;
}

// Eight characters of alphabet from a seed made of a counter, the process
// and the clock: distinct within a run, and unlikely to meet another
// process's.
inline void MakeSuffix(uint64_t seed, const char* alphabet, char out[kSuffixLength + 1]) {
  const size_t letters = strlen(alphabet);
  for (size_t i = 0; i < kSuffixLength; i++) {
    seed ^= seed >> 29;
    seed *= 0xBF58476D1CE4E5B9ull;
    seed ^= seed >> 32;
    out[i] = alphabet[seed % letters];
  }
  out[kSuffixLength] = '\0';
}

// The temporary name for one suffix; its length, or -1 when it does not fit.
inline int FormatCandidate(const char* path, Beside b, const char* suffix, char* out, size_t size) {
  const int n = snprintf(out, size, "%.*s%.*s.%s.tmp", static_cast<int>(b.directoryLength), path,
                         static_cast<int>(b.baseLength), path + b.directoryLength, suffix);
  return n < 0 || static_cast<size_t>(n) >= size ? -1 : n;
}

inline bool IsAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

inline char FoldAscii(char c, bool caseBlind) { return caseBlind && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline bool SameBytes(const char* a, const char* b, size_t n, bool caseBlind) {
  for (size_t i = 0; i < n; i++)
    if (FoldAscii(a[i], caseBlind) != FoldAscii(b[i], caseBlind)) return false;
  return true;
}

// A directory entry that is a temporary name made beside base (its first
// baseLength bytes); caseBlind where the system's names compare without case.
inline bool IsTempNameOf(const char* name, const char* base, size_t baseLength, bool caseBlind) {
  if (strlen(name) != baseLength + kAddedLength || !SameBytes(name, base, baseLength, caseBlind) ||
      name[baseLength] != '.')
    return false;
  for (size_t i = baseLength + 1; i <= baseLength + kSuffixLength; i++)
    if (!IsAsciiLetterOrDigit(name[i])) return false;
  return SameBytes(name + baseLength + 1 + kSuffixLength, ".tmp", 5, caseBlind);
}

}  // namespace temp_slot
