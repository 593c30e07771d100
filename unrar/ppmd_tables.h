// Constants and tables of the PPM model.
#pragma once
#include <cstdint>

namespace unrar::ppmd {

inline constexpr unsigned kIntBits = 7;
inline constexpr unsigned kPeriodBits = 7;
inline constexpr unsigned kTotBits = kIntBits + kPeriodBits;
inline constexpr unsigned kInterval = 1u << kIntBits;
inline constexpr unsigned kBinScale = 1u << kTotBits;
inline constexpr unsigned kMaxFreq = 124;

struct ModelTables {
  uint8_t ns2Index[256];    // escape estimator row by symbols left unmasked
  uint8_t ns2BsIndex[256];  // binary-context column by the suffix's symbol count
  uint8_t hb2Flag[256];     // 8 for symbols 0x40 and up
};

constexpr ModelTables MakeModelTables() {
  ModelTables t{};
  t.ns2BsIndex[0] = 2 * 0;
  t.ns2BsIndex[1] = 2 * 1;
  for (unsigned i = 2; i < 11; i++) t.ns2BsIndex[i] = 2 * 2;
  for (unsigned i = 11; i < 256; i++) t.ns2BsIndex[i] = 2 * 3;
  unsigned i = 0;
  for (; i < 3; i++) t.ns2Index[i] = static_cast<uint8_t>(i);
  for (unsigned m = i, k = 1, step = 1; i < 256; i++) {
    t.ns2Index[i] = static_cast<uint8_t>(m);
    if (--k == 0) {
      k = ++step;
      m++;
    }
  }
  for (unsigned s = 0; s < 256; s++) t.hb2Flag[s] = s < 0x40 ? 0 : 0x08;
  return t;
}

inline constexpr ModelTables kTables = MakeModelTables();
static_assert(kTables.ns2Index[255] < 25);

inline constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
inline constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// The binary contexts' rounded mean over a period.
constexpr unsigned BinMean(unsigned summ) { return (summ + (1u << (kPeriodBits - 2))) >> kPeriodBits; }


}  // namespace unrar::ppmd
