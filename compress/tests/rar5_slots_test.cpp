/*
 * Checks the length and distance slot functions by round trip: each value is turned into a slot
 * and extra bits, then rebuilt by separate reader arithmetic and compared. The distance bonus is
 * checked at chosen values.
 */
#include "common/rar5_slots.h"

#include <gtest/gtest.h>

namespace {

// What a reader makes of a slot and its extra bits.
uint32_t LengthOf(const rar5::Slot& s) {
  if (s.slot < 8) return 2 + s.slot;
  const unsigned bits = s.slot / 4 - 1;
  EXPECT_EQ(bits, s.bits);
  // Slot 9 has one extra bit: with extra 1 it gives 2 + (5 << 1) + 1 = 13.
  return 2 + ((4u | (s.slot & 3)) << bits) + s.extra;
}

uint64_t DistanceOf(const rar5::Slot& s) {
  if (s.slot < 4) return 1 + s.slot;
  const unsigned bits = s.slot / 2 - 1;
  EXPECT_EQ(bits, s.bits);
  // Needs 64 bits, as slot 63 with all 30 extra bits set reaches 1 << 32.
  return 1 + (uint64_t{2u | (s.slot & 1)} << bits) + s.extra;
}

TEST(Rar5SlotsTest, EveryLengthComesBack) {
  for (uint32_t length = rar5::kMinLength; length <= rar5::kMaxLength; length++) {
    const rar5::Slot s = rar5::LengthSlot(length);
    ASSERT_LT(s.slot, rar5::kLengthSlots);
    ASSERT_LT(s.extra, 1u << s.bits) << length;
    ASSERT_EQ(LengthOf(s), length);
  }
}

TEST(Rar5SlotsTest, DistancesAroundEverySlotEdgeComeBack) {
  std::vector<uint32_t> distances = {1, 2, 3, 4, 5, 0xFFFFFFFFu};
  // Edges are zero-based, hence the final + 1: shift 2 gives edges 4 and 6, so distances 4 to 8.
  for (unsigned shift = 2; shift < 32; shift++)
    for (uint32_t edge : {1u << shift, 3u << (shift - 1)})
      for (int d = -1; d <= 1; d++) distances.push_back(edge + static_cast<uint32_t>(d) + 1);
  for (uint32_t distance : distances) {
    const rar5::Slot s = rar5::DistanceSlot(distance);
    ASSERT_LT(s.slot, rar5::kDistanceSlots) << distance;
    ASSERT_LT(uint64_t{s.extra}, uint64_t{1} << s.bits) << distance;
    ASSERT_EQ(DistanceOf(s), distance);
  }
}

TEST(Rar5SlotsTest, FarMatchesAreStoredShorter) {
  EXPECT_EQ(rar5::DistanceBonus(0x100), 0u);
  EXPECT_EQ(rar5::DistanceBonus(0x101), 1u);
  EXPECT_EQ(rar5::DistanceBonus(0x2001), 2u);
  EXPECT_EQ(rar5::DistanceBonus(0x40001), 3u);
}

}  // namespace
