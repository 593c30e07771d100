// RAR 1.5-2.x archives built byte by byte for the tests: the marker, a main
// header, file headers each followed by its data, and an end block when
// asked for. The test writers of every layer build their archives here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/rar_blocks.h"
#include "common/checksum.h"

namespace rar_archive {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline uint32_t Crc32(const Bytes& data) { return ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size()); }

// HEAD_CRC: the low 16 bits of the CRC-32 of the header from offset 2.
inline void SealHeader(Bytes& header) {
  const uint16_t crc = HeaderCrc(header.data() + 2, header.size() - 2);
  header[0] = static_cast<uint8_t>(crc);
  header[1] = static_cast<uint8_t>(crc >> 8);
}

struct FileEntry {
  std::string name;             // stored exactly as given (OEM bytes)
  Bytes data;                   // as stored
  uint32_t unpSize = 0;
  uint32_t crc = 0;             // of the unpacked bytes
  uint16_t flags = 0;           // 0x8000 is added
  uint8_t hostOs = 2;           // Win32
  uint32_t fileTime = 0;        // DOS date and time
  uint8_t unpVer = 20;
  uint8_t method = 0x33;
  uint32_t attributes = 0x20;
};

inline Bytes MainHeader(uint16_t flags) {
  Bytes h = {0, 0, rar_block::kMainType};
  Put16(h, flags);
  Put16(h, rar_block::kMainHeaderSize);
  Put16(h, 0);
  Put32(h, 0);
  SealHeader(h);
  return h;
}

inline Bytes FileHeader(const FileEntry& e) {
  Bytes h = {0, 0, rar_block::kFileType};
  Put16(h, 0x8000u | e.flags);
  Put16(h, static_cast<uint32_t>(32 + e.name.size()));
  Put32(h, static_cast<uint32_t>(e.data.size()));
  Put32(h, e.unpSize);
  h.push_back(e.hostOs);
  Put32(h, e.crc);
  Put32(h, e.fileTime);
  h.push_back(e.unpVer);
  h.push_back(e.method);
  Put16(h, static_cast<uint32_t>(e.name.size()));
  Put32(h, e.attributes);
  h.insert(h.end(), e.name.begin(), e.name.end());
  SealHeader(h);
  return h;
}

inline Bytes EndBlock() {
  Bytes h = {0, 0, rar_block::kEndType};
  Put16(h, 0x4000);
  Put16(h, 7);
  SealHeader(h);
  return h;
}

inline Bytes Build(const std::vector<FileEntry>& entries, uint16_t mainFlags = 0, bool endBlock = false) {
  Bytes out(rar_block::kMarker, rar_block::kMarker + sizeof rar_block::kMarker);
  const Bytes main = MainHeader(mainFlags);
  out.insert(out.end(), main.begin(), main.end());
  for (const FileEntry& e : entries) {
    const Bytes h = FileHeader(e);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  if (endBlock) {
    const Bytes end = EndBlock();
    out.insert(out.end(), end.begin(), end.end());
  }
  return out;
}

}  // namespace rar_archive
