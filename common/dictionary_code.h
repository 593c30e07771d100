// The dictionary code of the host's write settings
// (CompExtraFeatures.dictionaryCode): code 3..11 names 2^(code+2) KB.
#pragma once
#include <cstdint>

namespace dictionary_code {

inline constexpr int32_t kFirst = 3;
inline constexpr int32_t kLast = 11;

// The dictionary in KB; 0 for a code outside 3..11.
inline constexpr int32_t KbOfCode(int32_t code) { return code >= kFirst && code <= kLast ? 1 << (code + 2) : 0; }

// The code of a dictionary of kb KB; 0 for a size no code names.
inline constexpr int32_t CodeOfKb(int32_t kb) {
  for (int32_t code = kFirst; code <= kLast; code++)
    if (KbOfCode(code) == kb) return code;
  return 0;
}

static_assert(KbOfCode(8) == 1024 && CodeOfKb(64) == 4 && CodeOfKb(100) == 0 && KbOfCode(12) == 0);

}  // namespace dictionary_code
