// Small RAR 5 archives of stored entries, written header by header: links,
// hard links and file copies as other writers make them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testing/rar_archive.h"

namespace hand_archive5 {

using Bytes = std::vector<uint8_t>;

// Link kinds of the redirection record.
enum : uint8_t { kUnixSymlink = 1, kWindowsSymlink = 2, kJunction = 3, kHardLink = 4, kFileCopy = 5 };

struct Entry {
  std::string name;        // UTF-8, '/' between directories
  std::string data;        // stored as it is
  uint8_t hostOs = 1;      // 1 Unix, 0 Windows
  uint32_t attributes = 0100644;
  bool directory = false;
  uint8_t linkKind = 0;    // 0: none
  bool linkToDirectory = false;
  std::string linkTarget;  // as the record stores it
};

inline void PutVint(Bytes& b, uint64_t v) {
  do {
    b.push_back(static_cast<uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
    v >>= 7;
  } while (v != 0);
}

// One header: CRC-32, size, then BODY (type, flags and the rest).
inline void PutHeader(Bytes& out, const Bytes& body) {
  Bytes h;
  PutVint(h, body.size());
  h.insert(h.end(), body.begin(), body.end());
  const uint32_t crc = ~CrcUpdate(0xFFFFFFFFu, h.data(), h.size());
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  out.insert(out.end(), h.begin(), h.end());
}

inline Bytes Build(const std::vector<Entry>& entries) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  PutHeader(out, {1, 0, 0});  // main header: no flags
  for (const Entry& e : entries) {
    Bytes extra;
    if (e.linkKind != 0) {
      Bytes record = {5};  // redirection
      PutVint(record, e.linkKind);
      PutVint(record, e.linkToDirectory ? 1 : 0);
      PutVint(record, e.linkTarget.size());
      record.insert(record.end(), e.linkTarget.begin(), e.linkTarget.end());
      PutVint(extra, record.size());
      extra.insert(extra.end(), record.begin(), record.end());
    }
    Bytes file = {2, static_cast<uint8_t>(extra.empty() ? 0x02 : 0x03)};  // data area, extra area
    if (!extra.empty()) PutVint(file, extra.size());
    PutVint(file, e.data.size());
    file.push_back(e.directory ? 0x01 : 0x04);  // a directory, or a file with its CRC-32
    PutVint(file, e.data.size());
    PutVint(file, e.attributes);
    if (!e.directory) {
      const uint32_t crc = rar_archive::Crc32(Bytes(e.data.begin(), e.data.end()));
      for (int i = 0; i < 4; i++) file.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    PutVint(file, 0);  // stored, version 0, 128 KB
    file.push_back(e.hostOs);
    PutVint(file, e.name.size());
    file.insert(file.end(), e.name.begin(), e.name.end());
    file.insert(file.end(), extra.begin(), extra.end());
    PutHeader(out, file);
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  PutHeader(out, {5, 0, 0});  // end of archive
  return out;
}

}  // namespace hand_archive5
