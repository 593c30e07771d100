// Fixed tables of RAR 2.0 compressed data: length, distance and short-distance
// slots with their extra bits, and the slot lookups the coders use.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/rar20_slots.h"

namespace rar20 {

constexpr int kMainSymbols = 298;    // literals, 256..269 specials, 270..297 length slots
constexpr int kDistSymbols = 48;
constexpr int kRepeatSymbols = 28;   // length slots after a repeated distance
constexpr int kBitLengthSymbols = 19;
constexpr int kAudioSymbols = 257;
constexpr int kNewTables = 269;      // main symbol that starts a new block

// The length, distance and short-distance slots: common/rar20_slots.h.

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
