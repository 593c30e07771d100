// The dictionary code of the host's write settings
// (CompExtraFeatures.dictionaryCode): code 3..11 names 2^(code+2) KB.
#pragma once
#include <cstdint>

namespace dictionary_code {

inline constexpr int32_t kFirst = 3;
inline constexpr int32_t kLast = 11;
// RAR 5 archives take windows up to 1 GB: codes 12..18 name 16 MB .. 1 GB.
inline constexpr int32_t kLastRar5 = 18;

// The dictionary in KB; 0 for a code outside kFirst..last.
inline constexpr int32_t KbOfCode(int32_t code, int32_t last = kLast) {
  return code >= kFirst && code <= last ? 1 << (code + 2) : 0;
}

// The code of a dictionary of kb KB; 0 for a size no code names.
inline constexpr int32_t CodeOfKb(int32_t kb, int32_t last = kLast) {
  for (int32_t code = kFirst; code <= last; code++)
    if (KbOfCode(code, last) == kb) return code;
  return 0;
}

static_assert(KbOfCode(8) == 1024 && CodeOfKb(64) == 4 && CodeOfKb(100) == 0 && KbOfCode(12) == 0);
static_assert(KbOfCode(13, kLastRar5) == 32768 && KbOfCode(18, kLastRar5) == 1 << 20 && KbOfCode(19, kLastRar5) == 0);

}  // namespace dictionary_code
