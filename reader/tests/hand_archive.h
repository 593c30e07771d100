// Small archives of stored entries, written byte by byte, for names and
// attributes that no writer would produce.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/crc32.h"

namespace hand_archive {

struct StoredEntry {
  std::string name;                // stored exactly as given (OEM bytes)
  std::vector<uint8_t> data;
  uint32_t attributes = 0x20;
  uint8_t hostOs = 2;              // Win32
  uint16_t flags = 0;              // extra file-header flags, e.g. 0x00E0 for a directory
  uint32_t fileTime = 0x5ACF6000;  // 15 June 2025, 12:00:00
};

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Marker, 13-byte main header, then a 32-byte file header, the name and the
// data for each entry. HEAD_CRC: low 16 bits of NOT CRC-32 from offset 2.
inline std::vector<uint8_t> Build(const std::vector<StoredEntry>& entries) {
  std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  std::vector<uint8_t> main = {0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
  uint16_t mainCrc = HeaderCrc(main.data() + 2, main.size() - 2);
  main[0] = static_cast<uint8_t>(mainCrc);
  main[1] = static_cast<uint8_t>(mainCrc >> 8);
  out.insert(out.end(), main.begin(), main.end());
  for (const StoredEntry& e : entries) {
    std::vector<uint8_t> h = {0, 0, 0x74};
    Put16(h, 0x8000u | e.flags);
    Put16(h, static_cast<uint32_t>(32 + e.name.size()));
    Put32(h, static_cast<uint32_t>(e.data.size()));  // PACK_SIZE
    Put32(h, static_cast<uint32_t>(e.data.size()));  // UNP_SIZE
    h.push_back(e.hostOs);
    Put32(h, e.data.empty() ? 0 : ~CrcUpdate(0xFFFFFFFFu, e.data.data(), e.data.size()));
    Put32(h, e.fileTime);
    h.push_back(20);    // UNP_VER
    h.push_back(0x30);  // METHOD: stored
    Put16(h, static_cast<uint32_t>(e.name.size()));
    Put32(h, e.attributes);
    h.insert(h.end(), e.name.begin(), e.name.end());
    uint16_t crc = HeaderCrc(h.data() + 2, h.size() - 2);
    h[0] = static_cast<uint8_t>(crc);
    h[1] = static_cast<uint8_t>(crc >> 8);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  return out;
}

}  // namespace hand_archive
