// Makes every RAR 5 header's CRC-32 right again, so that a changed field
// gets past the check to the code that uses it (the damage sweeps and the
// reading library's fuzz target).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unrar/crc32.h"

namespace testing_support {

// A RAR 5 header's variable-length number at a[pos]; false past END.
inline bool ReadVint5(const std::vector<uint8_t>& a, size_t& pos, size_t end, uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; shift < 64 && pos < end; shift += 7) {
    const uint8_t b = a[pos++];
    value |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// A's headers follow the 8-byte marker; each CRC-32 covers its header from
// the size field on.
inline void RepairRar5Checksums(std::vector<uint8_t>& a) {
  size_t pos = 8;
  while (pos + 6 <= a.size()) {
    size_t p = pos + 4;
    uint64_t headerSize = 0, type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!ReadVint5(a, p, a.size(), headerSize) || headerSize > a.size() - p) break;
    const size_t end = p + static_cast<size_t>(headerSize);
    const uint32_t crc = ~unrar::Crc32Update(0xFFFFFFFFu, &a[pos + 4], end - (pos + 4));
    for (int i = 0; i < 4; i++) a[pos + i] = static_cast<uint8_t>(crc >> (8 * i));
    if (!ReadVint5(a, p, end, type) || !ReadVint5(a, p, end, flags)) break;
    if ((flags & 1) && !ReadVint5(a, p, end, extraSize)) break;
    if ((flags & 2) && !ReadVint5(a, p, end, dataSize)) break;
    if (dataSize > a.size() - end) break;
    pos = end + static_cast<size_t>(dataSize);
  }
}

}  // namespace testing_support
