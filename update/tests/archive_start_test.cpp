// The 20 bytes every archive starts with, and the entry flags word.
#include "testing/test_context.h"
#include "update/archive_writer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "interface/context.h"

namespace {

TEST(ArchiveStartTest, MarkerAndMainHeader) {
  // Seven marker bytes, then a 13-byte main header (0x0D at offset 12): 7 + 13 = 20.
  const uint8_t plain[kArchiveStartSize] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0xCF, 0x90, 0x73,
                                            0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Solid sets 0x08 in the header flags at offset 10; the two checksum bytes before the type 0x73
  // cover the flags, so they differ too.
  const uint8_t solid[kArchiveStartSize] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0x3B, 0xD0, 0x73,
                                            0x08, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  uint8_t out[kArchiveStartSize];
  EncodeArchiveStart(false, out);
  EXPECT_EQ(memcmp(out, plain, sizeof out), 0);
  EncodeArchiveStart(true, out);
  EXPECT_EQ(memcmp(out, solid, sizeof out), 0);
}

TEST(ArchiveStartTest, EntryFlagsWord) {
  struct Case {
    int dictionary;
    int format;
    int encrypted;
    uint16_t flags;
  };
  // Format 5 puts the dictionary step in bits 5 to 7 and encryption in 0x04: 1024 is step 4, so
  // 0x8000 + 0x80 + 0x04 = 0x8084. Format 4 leaves the dictionary bits zero.
  const Case cases[] = {{64, 5, 0, 0x8000},   {128, 5, 0, 0x8020}, {256, 5, 0, 0x8040}, {512, 5, 0, 0x8060},
                        {1024, 5, 1, 0x8084}, {256, 4, 0, 0x8000}, {1024, 4, 1, 0x8004}};
  ArchiveContext context = testing_support::FreshContext();
  for (const Case& c : cases) {
    // The context is shared by the cases, so both fields are set each time.
    context.compression.dictionarySize = c.dictionary;
    context.encryptionFlag = c.encrypted;
    EXPECT_EQ(EntryFlagsWord(context, c.format), c.flags) << c.dictionary << " " << c.format;
  }
}

}  // namespace
