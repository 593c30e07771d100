// The archive information block computed from listed records.
#include <gtest/gtest.h>

#include <vector>

#include "interface/context.h"
#include "reader/listing.h"
#include "testing/test_context.h"

namespace {

// One table row. The tests fill it by position, so the order of the fields matters: packed size
// comes before unpacked size.
struct Record {
  uint64_t packSize;
  uint64_t unpSize;
  uint32_t unpVer;
  uint32_t headFlags;
  uint32_t attributes;
  uint32_t hostOs;
  uint32_t encrypted;
};

class ArchiveInfoTest : public ::testing::Test {
 protected:
  // Runs the post-processing on records made from the table; returns them.
  std::vector<ArcFileEntry> Compute(const std::vector<Record>& records) {
    // Sized once, before the loop: the next pointers and the list head point into this vector, so
    // it must not grow afterwards. It also owns the records, so the list must not go to
    // ReleaseFileList, which deletes each one.
    std::vector<ArcFileEntry> entries(records.size());
    ArcFileList list{};
    for (size_t i = 0; i < records.size(); i++) {
      const Record& r = records[i];
      ArcFileEntry& e = entries[i];
      e = ArcFileEntry{};
      e.packSize = r.packSize;
      e.unpSize = r.unpSize;
      e.unpVer = r.unpVer;
      e.headFlags = r.headFlags;
      e.attributes = r.attributes;
      e.hostOs = r.hostOs;
      e.encrypted = r.encrypted;
      // Directory rows get this too, so they have to be recognised by flags, attributes and host.
      e.isFile = 1;
      if (i > 0) entries[i - 1].next = &e;
      list.count++;
    }
    list.head = entries.empty() ? nullptr : &entries[0];
    ComputeArchiveInfo(context, &list);
    return entries;
  }
  int32_t Field(int i) const { return context.archiveInfo[i]; }

  // New for each test but shared by the Compute calls within one, so each call must overwrite the
  // block the previous one left.
  ArchiveContext context = testing_support::FreshContext();
};

constexpr uint64_t kMB = 1024 * 1024;

TEST_F(ArchiveInfoTest, EmptyArchive) {
  Compute({});
  EXPECT_EQ(Field(kInfoKind), 5);
  EXPECT_EQ(Field(kInfoDictionary), 64);
  EXPECT_EQ(Field(kInfoRatio), 0);
  EXPECT_EQ(Field(kInfoFileCount), 0);
}

// 30 MB times 100 is 3,145,728,000, already beyond a signed 32-bit integer. The second pair gives
// 5000 * 100 / 6000 = 83, rounded down.
TEST_F(ArchiveInfoTest, RatioOfLargeTotalsIsHalvedNotOverflowed) {
  Compute({{30 * kMB, 60 * kMB, 20, 0, 0x20, 2, 0}});
  EXPECT_EQ(Field(kInfoRatio), 50);
  Compute({{uint64_t{5000} * kMB, uint64_t{6000} * kMB, 20, 0, 0x20, 2, 0}});
  EXPECT_EQ(Field(kInfoRatio), 83);
  EXPECT_EQ(Field(kInfoPackedHigh), 1);  // 5000 MB crosses 4 GB
}

TEST_F(ArchiveInfoTest, VersionsKindAndDictionary) {
  // The dictionary is 64 KB shifted left by flag bits 5 to 7: 0x0040 holds 2 and would give 256,
  // but version 15 keeps it at 64.
  Compute({{10, 20, 15, 0x0040, 0x20, 0, 0}, {10, 20, 15, 0, 0x20, 0, 0}});
  EXPECT_EQ(Field(kInfoKind), 4);
  EXPECT_EQ(Field(kInfoDictionary), 64);  // forced for RAR 1.5
  EXPECT_EQ(Field(kInfoVersionMajor), 1);
  EXPECT_EQ(Field(kInfoVersionMinor), 5);

  // With version 20 present the field counts, and the larger dictionary wins: 256 from the first
  // row over 64 from the second.
  Compute({{10, 20, 20, 0x0040, 0x20, 2, 0}, {10, 20, 15, 0, 0x20, 2, 0}});
  EXPECT_EQ(Field(kInfoKind), 5);
  EXPECT_EQ(Field(kInfoDictionary), 256);
  EXPECT_EQ(Field(kInfoVersionMajor), 2);
  EXPECT_EQ(Field(kInfoVersionMinor), 5);  // maxima taken apart: 2 from 20, 5 from 15

  // 0x00C0 holds 6, and 64 << 6 is 4096.
  Compute({{10, 20, 29, 0x00C0, 0x20, 2, 1}});
  EXPECT_EQ(Field(kInfoKind), 6);
  EXPECT_EQ(Field(kInfoDictionary), 4096);
  EXPECT_EQ(Field(kInfoEncrypted), 1);
}

TEST_F(ArchiveInfoTest, DirectoriesAreLeftOutAndKeepTheirHost) {
  // The directories' 0x00E0 holds 7, which would give a dictionary of 8192 if they were counted;
  // the 64 expected below shows that they are not.
  std::vector<ArcFileEntry> e = Compute({{0, 0, 20, 0x00E0, 0x10, 2, 0},   // directory
                                         {5, 10, 20, 0, 0x20, 2, 0},       // Win32 file
                                         {0, 0, 20, 0x00E0, 0x41ED, 3, 0}, // Unix directory
                                         {7, 10, 20, 0, 0x81B4, 3, 0}});   // Unix file (0x10 = group write)
  EXPECT_EQ(Field(kInfoFileCount), 2);
  EXPECT_EQ(Field(kInfoUnpackedLow), 20);
  EXPECT_EQ(Field(kInfoPackedLow), 12);
  EXPECT_EQ(Field(kInfoRatio), 60);
  EXPECT_EQ(Field(kInfoHostCode), 5);  // the last listed file's
  EXPECT_EQ(e[0].hostOs, 2u);
  // The two 3s differ in meaning: here it is the host's code for Win32, in the next record RAR's
  // own value for Unix, left unconverted.
  EXPECT_EQ(e[1].hostOs, 3u);
  EXPECT_EQ(e[2].hostOs, 3u);
  EXPECT_EQ(e[3].hostOs, 5u);
  EXPECT_EQ(Field(kInfoDictionary), 64);
}

TEST(ListingCodes, HostAndMethodCodes) {
  // Values outside the known range fall back: hosts 6 and 200 to 1, and below, methods 0x36 and 0
  // to 19.
  const uint32_t hosts[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 5}, {4, 6}, {5, 16}, {6, 1}, {200, 1}};
  for (const auto& h : hosts) EXPECT_EQ(HostCodeOf(h[0]), h[1]) << h[0];
  const uint32_t methods[][2] = {{0x30, 0}, {0x31, 20}, {0x32, 21}, {0x33, 22}, {0x34, 23}, {0x35, 24}, {0x36, 19}, {0, 19}};
  for (const auto& m : methods) EXPECT_EQ(MethodCodeOf(m[0]), m[1]) << m[0];
}

}  // namespace
