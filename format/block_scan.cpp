// The scan of damaged archives.
#include "format/block_scan.h"

#include <cstring>

#include "common/checksum.h"
#include "common/little_endian.h"
#include "common/rar_blocks.h"

namespace {

constexpr size_t kBaseHeader = 7;
constexpr size_t kEntryFixed = 32;
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kLargeEntry = 0x0100;
constexpr uint8_t kFirstType = 0x74;
constexpr uint8_t kLastType = 0x7A;
// Headers other than an entry's fixed part and name are short; a longer
// one is not looked at, so that a scan through damage stays linear.
constexpr size_t kLongestCheckedHeader = 1024;

}  // namespace

bool BlockChecksAt(const uint8_t* file, size_t size, size_t at, ScannedBlock* block) {
  if (at + kBaseHeader > size) return false;
  const uint8_t* h = file + at;
  const uint8_t type = h[2];
  const uint16_t flags = le::Load16(h + 3);
  const size_t headSize = le::Load16(h + 5);
  if (type < kFirstType || type > kLastType || headSize < kBaseHeader || at + headSize > size) return false;
  const uint16_t stored = le::Load16(h);
  uint64_t dataSize = 0;
  if (type == rar_block::kFileType) {
    // A 16-bit check alone passes by chance once in 65536 positions of the
    // damaged bytes: the fields must also make sense.
    const size_t nameSize = le::Load16(h + 26);
    if (headSize < kEntryFixed + nameSize || nameSize == 0 || h[15] > 5 || h[24] < 10 || h[24] > 36 || h[25] < 0x30 ||
        h[25] > 0x35)
      return false;
    size_t before = kEntryFixed + le::Load16(h + 26) + ((flags & kLargeEntry) ? 8 : 0);
    // The check covers the whole header, or with an entry comment what precedes it.
    if (before > headSize) return false;
    if (HeaderCrc(h + 2, before - 2) != stored && (headSize > kLongestCheckedHeader || HeaderCrc(h + 2, headSize - 2) != stored))
      return false;
    dataSize = le::Load32(h + 7);
    if (flags & kLargeEntry) dataSize |= static_cast<uint64_t>(le::Load32(h + 32)) << 32;
    const size_t nameAt = kEntryFixed + ((flags & kLargeEntry) ? 8 : 0);
    const char* name = reinterpret_cast<const char*>(h + nameAt);
    block->name.assign(name, strnlen(name, le::Load16(h + 26)));
  } else {
    if (headSize > kLongestCheckedHeader || HeaderCrc(h + 2, headSize - 2) != stored) return false;
    const bool sized = type == 0x77 || type == 0x78 || (flags & kLongBlock) != 0;
    if (sized) {
      if (headSize < kBaseHeader + 4) return false;
      dataSize = le::Load32(h + 7);
    }
    block->name.clear();
  }
  if (at + headSize + dataSize > size) return false;
  block->offset = at;
  block->size = static_cast<size_t>(headSize + dataSize);
  block->type = type;
  block->flags = flags;
  return true;
}

BlockScan ScanBlocks(const uint8_t* file, size_t size) {
  BlockScan scan;
  for (size_t i = 0; i + sizeof rar_block::kMarker <= size && i < rar_block::kStubSearchLimit; i++) {
    if (memcmp(file + i, rar_block::kMarker, sizeof rar_block::kMarker) != 0) continue;
    scan.headStart = i;
    scan.mainOffset = i + sizeof rar_block::kMarker;
    break;
  }
  if (scan.mainOffset == 0) return scan;
  size_t at = scan.mainOffset;
  if (at + rar_block::kMainHeaderSize <= size && file[at + 2] == rar_block::kMainType) {
    scan.mainSize = le::Load16(file + at + 5);
    scan.mainChecks = scan.mainSize >= rar_block::kMainHeaderSize && at + scan.mainSize <= size &&
                      HeaderCrc(file + at + 2, rar_block::kMainHeaderSize - 2) == le::Load16(file + at);
  }
  at += scan.mainChecks ? scan.mainSize : rar_block::kMainHeaderSize;
  while (at + kBaseHeader <= size) {
    ScannedBlock block;
    if (file[at + 2] == rar_block::kEndType && HeaderCrc(file + at + 2, kBaseHeader - 2) == le::Load16(file + at)) break;
    if (BlockChecksAt(file, size, at, &block)) {
      scan.blocks.push_back(block);
      at += block.size;
      continue;
    }
    // Damage: the next position where a block checks.
    size_t next = at + 1;
    while (next + kBaseHeader <= size && !BlockChecksAt(file, size, next, &block)) next++;
    scan.passedOver.emplace_back(at, (next + kBaseHeader <= size ? next : size) - at);
    at = next;
  }
  return scan;
}
