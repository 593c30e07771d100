/*
 * Checks the CRC-32 routines against published values, a bitwise reference and each other.
 * CrcUpdate works on the raw register: callers start it at 0xFFFFFFFF, may feed the data in
 * pieces, and complement the result themselves to get the usual CRC. The last test compares the
 * folding form with the table form directly, both working from one set of tables, and is skipped
 * where the processor lacks the instructions.
 */
#include "common/checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/crc32_fold.h"

TEST(Crc32, CheckValue) {
  const char* digits = "123456789";
  EXPECT_EQ(~CrcUpdate(0xFFFFFFFFu, digits, 9), 0xCBF43926u);
}

// A null pointer yields 0 whatever the register and length, while an empty input returns the
// register unchanged; the two must not be confused.
TEST(Crc32, NullAndEmpty) {
  EXPECT_EQ(CrcUpdate(0x12345678u, nullptr, 5), 0u);
  EXPECT_EQ(CrcUpdate(0x12345678u, "x", 0), 0x12345678u);
}

TEST(Crc32, SplitEqualsWhole) {
  uint8_t data[1000];
  for (int i = 0; i < 1000; i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
  uint32_t whole = CrcUpdate(0xFFFFFFFFu, data, sizeof data);
  // Cutting after 3 bytes makes the second call start off the 8-byte step of the first.
  uint32_t split = CrcUpdate(CrcUpdate(0xFFFFFFFFu, data, 3), data + 3, sizeof data - 3);
  EXPECT_EQ(whole, split);
}

// The wide loop against the plain bit-by-bit definition, at every alignment
// and for lengths around the 8-byte step.
TEST(Crc32, AgreesWithTheBitwiseDefinition) {
  uint8_t data[64];
  for (int i = 0; i < 64; i++) data[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t start = 0; start < 8; start++) {
    for (size_t length = 0; length + start <= sizeof data; length++) {
      uint32_t expected = 0xFFFFFFFFu;
      for (size_t i = start; i < start + length; i++) {
        expected ^= data[i];
        // The reflected form of the polynomial: the low bit leaves first and decides whether the
        // constant is mixed in.
        for (int k = 0; k < 8; k++) expected = (expected & 1) ? (expected >> 1) ^ 0xEDB88320u : expected >> 1;
      }
      EXPECT_EQ(CrcUpdate(0xFFFFFFFFu, data + start, length), expected) << start << " " << length;
    }
  }
}

// Check values of long inputs, computed by another CRC-32 implementation.
TEST(Crc32, KnownValuesOfLongInputs) {
  struct Case {
    std::vector<uint8_t> data;
    uint32_t crc;
  };
  std::vector<uint8_t> formula(100000);
  // The product may wrap where size_t has 32 bits, but the low byte kept here is the same either
  // way.
  for (size_t i = 0; i < formula.size(); i++) formula[i] = static_cast<uint8_t>(i * i * 7 + i * 13 + 5);
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  const Case cases[] = {
      {std::vector<uint8_t>(fox.begin(), fox.end()), 0x414FA339u},
      {std::vector<uint8_t>(1000, 'a'), 0x9A38DA03u},
      {std::vector<uint8_t>(1000000, 0), 0x1279CB9Eu},
      {formula, 0xA0894D43u},
  };
  // The sizes all differ, so the size printed on failure identifies the case.
  for (const Case& c : cases) EXPECT_EQ(~CrcUpdate(0xFFFFFFFFu, c.data.data(), c.data.size()), c.crc) << c.data.size();
}

// The folding form against the table form: every alignment, lengths round
// the 16- and 64-byte steps, several starting registers.
TEST(Crc32, FoldingAgreesWithTheTables) {
  if (!crc32::FoldAvailable()) GTEST_SKIP() << "no carry-less multiplication on this processor";
  static constexpr crc32::Tables tables = crc32::MakeTables();
  // Room for the longest run, 4096 bytes, at the largest offset, 15.
  std::vector<uint8_t> data(4096 + 16);
  uint32_t seed = 1;
  for (auto& b : data) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
    b = static_cast<uint8_t>(seed >> 16);
  }
  for (uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
    for (size_t offset = 0; offset < 16; offset++) {
      // Lengths below 64 are not compared here.
      for (size_t length = 64; length <= 1100; length++) {
        // ASSERT stops at the first mismatch; EXPECT could print a failure for each of nearly
        // 50000 combinations.
        ASSERT_EQ(crc32::UpdateFolded(tables, start, data.data() + offset, length),
                  crc32::Update(tables, start, data.data() + offset, length))
            << start << " " << offset << " " << length;
      }
      ASSERT_EQ(crc32::UpdateFolded(tables, start, data.data() + offset, 4096),
                crc32::Update(tables, start, data.data() + offset, 4096));
    }
  }
}
