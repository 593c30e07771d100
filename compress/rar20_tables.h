// Fixed tables of RAR 2.0 compressed data: length, distance and short-distance
// slots with their extra bits, and the slot lookups the coders use.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace rar20 {

constexpr int kMainSymbols = 298;    // literals, 256..269 specials, 270..297 length slots
constexpr int kDistSymbols = 48;
constexpr int kRepeatSymbols = 28;   // length slots after a repeated distance
constexpr int kBitLengthSymbols = 19;
constexpr int kAudioSymbols = 257;
constexpr int kNewTables = 269;      // main symbol that starts a new block

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint32_t kDistBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr uint8_t kDistBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                   7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                   15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Entry v: the length slot whose range holds the coded length value v.
constexpr std::array<uint8_t, 256> kLengthSlot = [] {
  std::array<uint8_t, 256> t{};
  for (int slot = 0; slot < 28; slot++)
    for (int v = kLengthBase[slot]; v < kLengthBase[slot] + (1 << kLengthBits[slot]); v++)
      t[static_cast<size_t>(v)] = static_cast<uint8_t>(slot);
  return t;
}();

// Entry D - 1: the short-distance slot of distance D (1..256).
constexpr std::array<uint8_t, 256> kShortSlot = [] {
  std::array<uint8_t, 256> t{};
  for (int slot = 0; slot < 8; slot++)
    for (int v = kShortBase[slot]; v < kShortBase[slot] + (1 << kShortBits[slot]); v++)
      t[static_cast<size_t>(v)] = static_cast<uint8_t>(slot);
  return t;
}();

// Distance slot of v = D - 1. Below 131072 the slots come two per power of
// two (the top bit and the one after it); from there on they are 65536 wide.
// Computed rather than looked up, which saves a table of one entry per
// dictionary byte.
constexpr uint32_t DistSlot(uint32_t v) {
  if (v < 4) return v;
  if (v >= 131072) return 34 + ((v - 131072) >> 16);
  uint32_t top = 31 - static_cast<uint32_t>(std::countl_zero(v));
  return 2 * top + ((v >> (top - 1)) & 1);
}

}  // namespace rar20
