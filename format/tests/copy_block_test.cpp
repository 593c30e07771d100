// Raw block copies between archives.
#include "format/copy_block.h"
#include "testing/test_context.h"

#include <gtest/gtest.h>

#include <vector>

#include "interface/context.h"
#include "testing/test_support.h"

namespace {

using testing_support::RandomBytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Copies [offset, offset + size) of a 50000-byte source; returns the status.
int Copy(const TempDir& dir, int32_t offset, int32_t size) {
  // The fixed seed lets the tests build the same 50000 bytes again for comparison.
  WriteFileBytes(dir / "src", RandomBytes(50000, 1));
  ArchiveContext context = testing_support::FreshContext();
  context.sourceHandle = FileOpen((dir / "src").c_str(), "rb");
  context.archiveHandle = FileOpen((dir / "out").c_str(), "wb");
  CopyRawBlock(context, offset, size);
  FileClose(context.sourceHandle);
  // Closed before the caller reads the output back, as written bytes could otherwise still sit in
  // a buffer.
  FileClose(context.archiveHandle);
  return context.archiveStatus;
}

TEST(CopyBlockTest, CopiesExactlyTheBlock) {
  struct Case {
    int32_t offset;
    int32_t size;
  };
  // Covers a small block inside the source, an empty one that must leave an empty output, a longer
  // one from an odd offset, and the whole source up to its last byte.
  for (const Case c : {Case{7, 40}, Case{100, 0}, Case{1, 32001}, Case{0, 50000}}) {
    TempDir dir;
    EXPECT_EQ(Copy(dir, c.offset, c.size), 0);
    auto source = RandomBytes(50000, 1);
    std::vector<uint8_t> expected(source.begin() + c.offset, source.begin() + c.offset + c.size);
    EXPECT_EQ(ReadFileBytes(dir / "out"), expected) << c.offset << "+" << c.size;
  }
}

TEST(CopyBlockTest, SourceEndingEarlyIsAReadFailure) {
  TempDir dir;
  // The block would end at 60000, 10000 bytes past the source; only the status is checked, not
  // what was written before the failure.
  EXPECT_EQ(Copy(dir, 40000, 20000), 5);
}

}  // namespace
