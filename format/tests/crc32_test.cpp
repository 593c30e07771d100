/*
 * Checks CrcUpdate through this header against the standard check value, its null and empty cases,
 * split input and a bitwise reference. The register is passed in and out uncomplemented, which is
 * what lets one call continue another.
 */
#include "format/crc32.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crc32, CheckValue) {
  const char* digits = "123456789";
  EXPECT_EQ(~CrcUpdate(0xFFFFFFFFu, digits, 9), 0xCBF43926u);
}

// Null resets the result to 0 even with a length of 5; zero length keeps the register.
TEST(Crc32, NullAndEmpty) {
  EXPECT_EQ(CrcUpdate(0x12345678u, nullptr, 5), 0u);
  EXPECT_EQ(CrcUpdate(0x12345678u, "x", 0), 0x12345678u);
}

TEST(Crc32, SplitEqualsWhole) {
  uint8_t data[1000];
  for (int i = 0; i < 1000; i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
  uint32_t whole = CrcUpdate(0xFFFFFFFFu, data, sizeof data);
  uint32_t split = CrcUpdate(CrcUpdate(0xFFFFFFFFu, data, 3), data + 3, sizeof data - 3);
  EXPECT_EQ(whole, split);
}

// The wide loop against the plain bit-by-bit definition, at every alignment
// and for lengths around the 8-byte step.
TEST(Crc32, AgreesWithTheBitwiseDefinition) {
  uint8_t data[64];
  for (int i = 0; i < 64; i++) data[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t start = 0; start < 8; start++) {
    // The longest run shrinks with the start, from 64 bytes at 0 to 57 at 7, so reads stay inside
    // data.
    for (size_t length = 0; length + start <= sizeof data; length++) {
      uint32_t expected = 0xFFFFFFFFu;
      for (size_t i = start; i < start + length; i++) {
        expected ^= data[i];
        for (int k = 0; k < 8; k++) expected = (expected & 1) ? (expected >> 1) ^ 0xEDB88320u : expected >> 1;
      }
      EXPECT_EQ(CrcUpdate(0xFFFFFFFFu, data + start, length), expected) << start << " " << length;
    }
  }
}
