#include "format/crc32.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crc32, CheckValue) {
  const char* digits = "123456789";
  EXPECT_EQ(~CrcUpdate(0xFFFFFFFFu, digits, 9), 0xCBF43926u);
}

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
