/*
 * Checks that archive output gives the same file whether it passes through the buffer or goes
 * straight to the handle. A table of write, patch and cut steps is replayed against the context
 * and against a plain byte vector, which serves as the model of the file. Further tests cover
 * output that starts behind existing bytes, reading back from the buffer, and failures that show
 * only when the buffer is written out. The order is the same throughout: open the handle, begin
 * the output, do the steps, flush, end the output, close the handle.
 */
#include "interface/archive_output.h"
#include "testing/test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interface/context.h"
#include "testing/test_support.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

// Step sizes are given relative to the buffer size, so the cases keep hitting its edges if that
// size changes.
constexpr int32_t B = kArchiveBufferSize;

enum class Op { write, patch, cut };
// Writes append, so their position is not used and stands as 0; a cut ignores its count. Positions
// count from the start of the file, not of the buffer.
struct Step {
  Op op;
  int32_t position;  // patch and cut
  int32_t count;     // write and patch
};
struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Appends, rewrites and cuts, each against what the file must hold after it.
const Case kCases[] = {
    {"small entries stay in the buffer",
     {{Op::write, 0, 20}, {Op::write, 0, 46}, {Op::patch, 20, 46}, {Op::write, 0, 100}, {Op::patch, 0, 20}}},
    {"a header rewritten after it left the buffer", {{Op::write, 0, 46}, {Op::write, 0, 3 * B}, {Op::patch, 0, 46}}},
    {"a rewrite across the buffer's start",
     {{Op::write, 0, 100}, {Op::write, 0, B - 50}, {Op::write, 0, 100}, {Op::patch, B - 10, 100}}},
    {"a cut inside the buffer", {{Op::write, 0, 100}, {Op::write, 0, 200}, {Op::cut, 100, 0}, {Op::write, 0, 50}}},
    {"a cut back into the file",
     {{Op::write, 0, 100}, {Op::write, 0, 2 * B}, {Op::cut, 150, 0}, {Op::write, 0, 30}, {Op::patch, 0, 100}}},
    {"a cut at the end", {{Op::write, 0, 10}, {Op::cut, 10, 0}, {Op::write, 0, B + 1}, {Op::cut, B + 11, 0}}},
};

// Repeatable pseudo-random bytes. The seed moves on through the pointer, so a patch gets other
// bytes than those it overwrites and a lost patch shows up in the comparison. Seed 1 becomes
// 1103527590, which shifted right by 16 is 16838, so the first byte is 0xC6.
std::vector<uint8_t> Pattern(int32_t count, uint32_t* seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((*seed = *seed * 1103515245u + 12345u) >> 16);
  return bytes;
}

// Runs the steps on a new file, buffered or straight through, and compares
// the file with a model of what it must hold.
void RunCase(const Case& c, bool buffered) {
  SCOPED_TRACE(std::string(c.name) + (buffered ? " (buffered)" : " (direct)"));
  TempDir dir;
  const std::string path = dir / "out";
  ArchiveContext context = testing_support::FreshContext();
  context.archiveHandle = FileOpen(path.c_str(), "wb");
  ASSERT_NE(context.archiveHandle, kInvalidHandle);
  // Without this call the same functions write directly to archiveHandle, which is the second mode
  // under test.
  if (buffered) BeginArchiveOutput(context, context.archiveHandle, 0);
  std::vector<uint8_t> model;
  uint32_t seed = 1;
  for (const Step& s : c.steps) {
    if (s.op == Op::write) {
      const auto bytes = Pattern(s.count, &seed);
      EXPECT_TRUE(ArchiveWrite(context, bytes.data(), s.count));
      model.insert(model.end(), bytes.begin(), bytes.end());
    } else if (s.op == Op::patch) {
      // In the case that crosses the buffer's start, the writes add up to 100 + (B - 50) + 100 = B
      // + 150 bytes and the patch covers B - 10 to B + 89, so it lies around the first B bytes'
      // end.
      const auto bytes = Pattern(s.count, &seed);
      EXPECT_TRUE(ArchivePatch(context, s.position, bytes.data(), s.count));
      std::copy(bytes.begin(), bytes.end(), model.begin() + s.position);
    } else {
      // A cut at the current end has to succeed and remove nothing: 10 and B + 1 bytes make B +
      // 11, the position of the last cut in the table.
      EXPECT_TRUE(ArchiveCut(context, s.position));
      model.resize(static_cast<size_t>(s.position));
    }
    // Checked after patches too: a rewrite must not move the place where the next write appends.
    EXPECT_EQ(ArchivePosition(context), static_cast<int32_t>(model.size()));
  }
  // Flushing must succeed in direct mode as well, where nothing is held back.
  EXPECT_TRUE(FlushArchiveOutput(context));
  EndArchiveOutput(context);
  EXPECT_NE(FileClose(context.archiveHandle), 0);
  context.archiveHandle = kInvalidHandle;
  EXPECT_EQ(ReadFileBytes(path), model);
}

TEST(ArchiveOutput, BufferedAndDirectWritesGiveTheSameFile) {
  for (const Case& c : kCases) {
    RunCase(c, true);
    RunCase(c, false);
  }
}

// The third argument of BeginArchiveOutput is the number of bytes already in the file, and later
// positions include them. Position 310 is therefore byte 10 of the body written here.
TEST(ArchiveOutput, StartsBehindWhatTheFileHoldsAlready) {
  TempDir dir;
  const std::string path = dir / "out";
  ArchiveContext context = testing_support::FreshContext();
  context.archiveHandle = FileOpen(path.c_str(), "wb");
  ASSERT_NE(context.archiveHandle, kInvalidHandle);
  const std::vector<uint8_t> head(300, 0x4D);
  ASSERT_EQ(FileWrite(head.data(), 300, context.archiveHandle), 300);
  BeginArchiveOutput(context, context.archiveHandle, 300);
  EXPECT_EQ(ArchivePosition(context), 300);
  uint32_t seed = 7;
  const auto body = Pattern(40, &seed);
  EXPECT_TRUE(ArchiveWrite(context, body.data(), 40));
  const auto header = Pattern(8, &seed);
  EXPECT_TRUE(ArchivePatch(context, 310, header.data(), 8));
  EXPECT_TRUE(FlushArchiveOutput(context));
  std::vector<uint8_t> expected(340, 0x4D);
  std::copy(body.begin(), body.end(), expected.begin() + 300);
  std::copy(header.begin(), header.end(), expected.begin() + 310);
  // Read while the handle is still open, so the flush alone must have brought the bytes to the
  // file.
  EXPECT_EQ(ReadFileBytes(path), expected);
  // 335 + 8 is 343, beyond the 340 bytes written.
  EXPECT_FALSE(ArchivePatch(context, 335, header.data(), 8)) << "past the end";
  EXPECT_FALSE(FlushArchiveOutput(context)) << "a refused rewrite stands as a failure";
  EndArchiveOutput(context);
  FileClose(context.archiveHandle);
  context.archiveHandle = kInvalidHandle;
}

TEST(ArchiveOutput, ReadsBackOnlyWhatTheBufferHolds) {
  TempDir dir;
  ArchiveContext context = testing_support::FreshContext();
  context.archiveHandle = FileOpen((dir / "out").c_str(), "wb");
  ASSERT_NE(context.archiveHandle, kInvalidHandle);
  BeginArchiveOutput(context, context.archiveHandle, 0);
  uint32_t seed = 3;
  const auto first = Pattern(64, &seed);
  ASSERT_TRUE(ArchiveWrite(context, first.data(), 64));
  std::vector<uint8_t> back(16);
  // Bytes 8 to 23 lie within the 64 still held.
  EXPECT_TRUE(ArchiveReadBack(context, 8, back.data(), 16));
  EXPECT_EQ(back, std::vector<uint8_t>(first.begin() + 8, first.begin() + 24));
  // 60 + 16 is 76, more than the 64 bytes written, and a partial read is not given.
  EXPECT_FALSE(ArchiveReadBack(context, 60, back.data(), 16)) << "past the end";
  const auto big = Pattern(B, &seed);
  // A whole buffer's worth of new data forces the first 64 bytes out, so position 8 can no longer
  // be served.
  ASSERT_TRUE(ArchiveWrite(context, big.data(), B));
  EXPECT_FALSE(ArchiveReadBack(context, 8, back.data(), 16)) << "in the file now";
  EndArchiveOutput(context);
  EXPECT_FALSE(ArchiveReadBack(context, 8, back.data(), 16)) << "no buffer";
  FileClose(context.archiveHandle);
  context.archiveHandle = kInvalidHandle;
}

// A write that fails when the buffer goes out fails the flush and every
// later step: deferred bytes never make a failed archive look whole.
TEST(ArchiveOutput, AFailedDeferredWriteStands) {
  TempDir dir;
  const std::string path = dir / "out";
  // The file must exist, or opening it for reading would fail before any write is tried.
  testing_support::WriteFileBytes(path, {});
  ArchiveContext context = testing_support::FreshContext();
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "a write larger than the buffer" : "small writes");
    // Open for reading: every write into it fails.
    context.archiveHandle = FileOpen(path.c_str(), "rb");
    ASSERT_NE(context.archiveHandle, kInvalidHandle);
    BeginArchiveOutput(context, context.archiveHandle, 0);
    uint32_t seed = 5;
    const auto bytes = Pattern(large ? 2 * B : 100, &seed);
    if (large) {
      // Twice the buffer size cannot be held back, so the failure shows in the write itself.
      EXPECT_FALSE(ArchiveWrite(context, bytes.data(), 2 * B));
    } else {
      EXPECT_TRUE(ArchiveWrite(context, bytes.data(), 100)) << "held in the buffer";
      EXPECT_TRUE(ArchivePatch(context, 0, bytes.data(), 10));
      EXPECT_FALSE(FlushArchiveOutput(context));
    }
    // Ten bytes would fit in the buffer, yet they are refused: once a write has failed, the output
    // stays failed.
    EXPECT_FALSE(ArchiveWrite(context, bytes.data(), 10));
    EXPECT_FALSE(ArchivePatch(context, 0, bytes.data(), 10));
    EXPECT_FALSE(ArchiveCut(context, 0));
    EXPECT_FALSE(FlushArchiveOutput(context));
    EndArchiveOutput(context);
    FileClose(context.archiveHandle);
    context.archiveHandle = kInvalidHandle;
  }
  // No byte of either round may have reached the file.
  EXPECT_TRUE(ReadFileBytes(path).empty());
}

}  // namespace
