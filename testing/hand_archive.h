// Small archives of stored entries, written byte by byte, for names and
// attributes that no writer would produce.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testing/rar_archive.h"

namespace hand_archive {

struct StoredEntry {
  std::string name;                // stored exactly as given (OEM bytes)
  std::vector<uint8_t> data;
  uint32_t attributes = 0x20;
  uint8_t hostOs = 2;              // Win32
  uint16_t flags = 0;              // extra file-header flags, e.g. 0x00E0 for a directory
  uint32_t fileTime = 0x5ACF6000;  // 15 June 2025, 12:00:00
  uint8_t unpVer = 20;             // 29: as RAR 2.9-4.x store it
};

using rar_archive::Put16;
using rar_archive::Put32;

// Marker, 13-byte main header, then a 32-byte file header, the name and the
// data for each entry.
inline std::vector<uint8_t> Build(const std::vector<StoredEntry>& entries) {
  std::vector<rar_archive::FileEntry> files;
  for (const StoredEntry& e : entries) {
    rar_archive::FileEntry f;
    f.name = e.name;
    f.data = e.data;
    f.unpSize = static_cast<uint32_t>(e.data.size());
    f.crc = e.data.empty() ? 0 : rar_archive::Crc32(e.data);
    f.flags = e.flags;
    f.hostOs = e.hostOs;
    f.fileTime = e.fileTime;
    f.method = 0x30;  // stored
    f.unpVer = e.unpVer;
    f.attributes = e.attributes;
    files.push_back(f);
  }
  return rar_archive::Build(files);
}

}  // namespace hand_archive
