// The trailer's checksum and scrambling, and CompleteSfxTrailer on a file
// laid out as a program head followed by an archive.
#include <gtest/gtest.h>

#include <cstring>

#include "interface/context.h"
#include "sfx/trailer.h"
#include "testing/test_support.h"

namespace {

using namespace sfx_trailer;
using testing_support::TempDir;

// Each of the seven positions is flipped on its own, so the three bytes after the whole group of
// four must count just as much as those inside it.
TEST(TrailerChecksum, EveryByteCountsWhateverItsValueAndPlace) {
  // Seven bytes: a whole group and three left over; high bytes included.
  const uint8_t base[7] = {0x80, 0x01, 0xFF, 0x7F, 0x90, 0x00, 0xC3};
  const uint32_t c = TrailerChecksum(base, 7, kChecksumStart);
  for (int i = 0; i < 7; i++) {
    // The lowest and the highest bit of the byte. With 0x80 a byte such as 0x7F becomes 0xFF, so
    // values on both sides of the sign bit are compared.
    for (int flip : {0x01, 0x80}) {
      uint8_t changed[7];
      memcpy(changed, base, 7);
      changed[i] = static_cast<uint8_t>(changed[i] ^ flip);
      EXPECT_NE(TrailerChecksum(changed, 7, kChecksumStart), c) << "byte " << i;
    }
  }
}

// This is what lets CompleteSfxTrailer fold a file one buffer at a time. 65536 is a multiple of
// four, so the first two pieces leave nothing over and only the last, of 3 bytes, ends in a
// partial group.
TEST(TrailerChecksum, PiecesOfWholeGroupsFoldLikeTheWhole) {
  const std::vector<uint8_t> data = testing_support::RandomBytes(65536 * 2 + 3, 7);
  const int32_t n = static_cast<int32_t>(data.size());
  uint32_t pieces = TrailerChecksum(data.data(), 65536, 1);
  pieces = TrailerChecksum(data.data() + 65536, 65536, pieces);
  pieces = TrailerChecksum(data.data() + 131072, 3, pieces);
  EXPECT_EQ(pieces, TrailerChecksum(data.data(), n, 1));
}

TEST(ScrambleTrailerBlock, WritesTheBlockBackwardsAndUnscramblesAgain) {
  // Must come first: ScrambleTrailerBlock takes its keys from file-level arrays that hold zeros
  // until this call fills them.
  PrepareTrailerTables();
  const std::vector<uint8_t> in = testing_support::RandomBytes(kSecondBlockSize, 3);
  std::vector<uint8_t> out(in.size()), changedOut(in.size()), back(in.size());
  ScrambleTrailerBlock(out.data(), in.data(), kSecondBlockSize);
  std::vector<uint8_t> changed = in;
  changed[0] ^= 0x40;
  ScrambleTrailerBlock(changedOut.data(), changed.data(), kSecondBlockSize);
  // The change was made to input byte 0, and only the last output byte may differ. That shows both
  // the reversed order and that a byte's scrambled value does not depend on its neighbours.
  for (size_t j = 0; j < out.size(); j++) EXPECT_EQ(out[j] != changedOut[j], j == out.size() - 1) << j;
  Unscramble(PrepareKeyTables(), back.data(), out.data(), out.size());
  EXPECT_EQ(back, in);
  EXPECT_NE(out, in);
}

// A program head (stub bytes, the three blocks, 28 more bytes) and an
// archive's bytes, completed as the writers do.
struct Laid {
  std::vector<uint8_t> file;
  // The end of the three blocks, where the 28 bytes begin; the archive starts kTrailerOffset
  // further on.
  int32_t headEnd;
};

Laid LayOut(size_t stub, size_t archive) {
  Laid l;
  l.file = testing_support::RandomBytes(stub, 1);
  // Apart from the magic the blocks are zero, so the checksum field is zero while the checksum is
  // being computed.
  std::vector<uint8_t> blocks(kBlocksSize, 0);
  memcpy(blocks.data(), kHeadMagic, sizeof kHeadMagic);
  l.file.insert(l.file.end(), blocks.begin(), blocks.end());
  l.headEnd = static_cast<int32_t>(l.file.size());
  const std::vector<uint8_t> after = testing_support::RandomBytes(kTrailerOffset, 2);
  l.file.insert(l.file.end(), after.begin(), after.end());
  const std::vector<uint8_t> data = testing_support::RandomBytes(archive, 3);
  l.file.insert(l.file.end(), data.begin(), data.end());
  return l;
}

uint32_t CompletedChecksum(const TempDir& dir, const Laid& l, int32_t entries, TrailerBlocks* blocks) {
  testing_support::WriteFileBytes(dir / "out.sfx", l.file);
  memcpy(blocks->bytes, &l.file[static_cast<size_t>(l.headEnd - kBlocksSize)], kBlocksSize);
  ArchiveContext context{};
  EXPECT_EQ(CompleteSfxTrailer(context, blocks, entries, (dir / "out.sfx").c_str(), l.headEnd, kTrailerOffset), 1);
  uint8_t plain[kBlocksSize];
  Unscramble(PrepareKeyTables(), plain + kSecondBlockAt, blocks->second(), kSecondBlockSize);
  EXPECT_EQ(GetValue(plain + kSecondBlockAt, kEntryCountAt), static_cast<uint32_t>(entries));
  EXPECT_EQ(GetValue(plain + kSecondBlockAt, kImageSizeAt), l.file.size() - kTrailerOffset);
  EXPECT_EQ(GetValue(plain + kSecondBlockAt, kVersionMarkAt), kVersionMarkValue);
  return GetValue(plain + kSecondBlockAt, kChecksumAt);
}

TEST(CompleteSfxTrailer, CoversTheProgramTheBlocksAndTheArchiveButNotTheTwentyEightBytes) {
  TempDir dir;
  // Lengths that leave 1 to 3 bytes over, and an archive longer than one read.
  const Laid l = LayOut(5001, 70001);
  TrailerBlocks blocks;
  const uint32_t c = CompletedChecksum(dir, l, 4, &blocks);

  const size_t blocksAt = static_cast<size_t>(l.headEnd - kBlocksSize);
  // Every one of these bytes is inverted in turn. The checksum must stay the same because the file
  // is folded in two ranges, one ending where the blocks start and one beginning after these
  // bytes.
  for (size_t k = 0; k < static_cast<size_t>(kTrailerOffset); k++) {
    Laid changed = l;
    changed.file[static_cast<size_t>(l.headEnd) + k] ^= 0xFF;
    TrailerBlocks b;
    EXPECT_EQ(CompletedChecksum(dir, changed, 4, &b), c) << k;
  }
  // The first and last stub bytes, one byte in the first block, the last of the second, and the
  // archive's first and last two. The archive's 70001 bytes are read as 65536 and 4465, so its
  // final byte is a leftover and the one before it closes a whole group.
  for (size_t at : {size_t{0}, size_t{5000}, blocksAt + 10, blocksAt + kSecondBlockAt + kSecondBlockSize - 1,
                    static_cast<size_t>(l.headEnd) + kTrailerOffset, l.file.size() - 1, l.file.size() - 2}) {
    Laid changed = l;
    changed.file[at] ^= 0x01;
    TrailerBlocks b;
    EXPECT_NE(CompletedChecksum(dir, changed, 4, &b), c) << at;
  }
}

}  // namespace
