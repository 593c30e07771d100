// The per-file step at the edge of the format's 32-bit positions.
#include "format/compress_entry.h"
#include "testing/test_context.h"

#include <gtest/gtest.h>

#include <string>

#include "format/host_encoder.h"
#include "interface/context.h"
#include "testing/test_support.h"

namespace {

using testing_support::TempDir;

// Puts one file into an archive whose next entry would start at `position`.
bool AddAt(ArchiveContext& context, const TempDir& dir, const std::vector<uint8_t>& data, int32_t position, int type) {
  testing_support::WriteFileBytes(dir / "in.txt", data);
  context.compression.archiveFormat = 5;
  context.compression.dictionarySize = 64;
  context.compression.compressionType = type;
  EXPECT_TRUE(BeginCompressor(context));
  context.archiveHandle = FileOpen((dir / "out.rar").c_str(), "wb");
  EXPECT_EQ(FileSeek(context.archiveHandle, position, 0), position);
  bool result = CompressEntry(context, (dir / "in.txt").c_str(), "in.txt", 0x8000, 0x20);
  FileClose(context.archiveHandle);
  EndCompressor(context);
  return result;
}

TEST(CompressEntryTest, DataPastTwoGigabytesIsRefused) {
  for (int type : {0, 1}) {
    TempDir dir;
    ArchiveContext context = testing_support::FreshContext();
    // A sparse output: nothing below the position is ever written.
    EXPECT_FALSE(AddAt(context, dir, testing_support::RandomBytes(5000, 1), INT32_MAX - 3000, type)) << type;
    // Refused by the position check, or by the write itself where the
    // system's file offsets stop at 2 GB (32-bit builds).
    EXPECT_TRUE(context.archiveStatus == 5 || context.archiveStatus == 101) << context.archiveStatus;
  }
  for (int type : {0, 1}) {
    TempDir dir;
    ArchiveContext context = testing_support::FreshContext();
    EXPECT_TRUE(AddAt(context, dir, testing_support::TextBytes(5000, 1), INT32_MAX - 100000, type)) << type;
    EXPECT_EQ(context.archiveStatus, 0) << type;
  }
}

}  // namespace
