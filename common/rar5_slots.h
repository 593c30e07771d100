// RAR 5 lengths and distances as code slots and extra bits. A slot names a
// range; its extra bits pick the value within it.
#pragma once
#include <bit>
#include <cstdint>

namespace rar5 {

// Lengths 2..4097 (before the distance bonus of a new match).
constexpr uint32_t kMinLength = 2;
constexpr uint32_t kMaxLength = 4097;
constexpr unsigned kLengthSlots = 44;
// Distances 1..4 GB in 64 slots.
constexpr unsigned kDistanceSlots = 64;

struct Slot {
  unsigned slot;
  unsigned bits;   // extra bits after the slot's code
  uint32_t extra;  // their value
};

// Slots 0..7 are the lengths 2..9; each later group of four doubles the span.
constexpr Slot LengthSlot(uint32_t length) {
  const uint32_t v = length - 2;
  if (v < 8) return {v, 0, 0};
  const unsigned bits = static_cast<unsigned>(std::bit_width(v)) - 3;
  const unsigned slot = 4 * (bits + 1) + ((v >> bits) & 3);
  return {slot, bits, v - ((4u | (slot & 3)) << bits)};
}

// Slots 0..3 are the distances 1..4; each later pair doubles the span.
constexpr Slot DistanceSlot(uint32_t distance) {
  const uint32_t v = distance - 1;
  if (v < 4) return {v, 0, 0};
  const unsigned bits = static_cast<unsigned>(std::bit_width(v)) - 2;
  const unsigned slot = 2 * (bits + 1) + ((v >> bits) & 1);
  return {slot, bits, v - ((2u | (slot & 1)) << bits)};
}

// A new match reaching far is stored shorter by one, two or three: the
// reader adds them back.
constexpr uint32_t DistanceBonus(uint32_t distance) {
  return (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000);
}

static_assert(LengthSlot(kMaxLength).slot == kLengthSlots - 1);
static_assert(LengthSlot(10).slot == 8 && LengthSlot(10).bits == 1 && LengthSlot(11).extra == 1);
static_assert(DistanceSlot(5).slot == 4 && DistanceSlot(0xFFFFFFFFu).slot == kDistanceSlots - 1);

}  // namespace rar5
