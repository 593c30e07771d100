// Wraps compressed streams into a minimal RAR archive (marker, main header,
// one file header per entry, end block) so the independent readers can check
// them. Only what the tests need.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "format/crc32.h"
#include "testing/test_support.h"

namespace test_archive {

struct Entry {
  std::string name;
  std::vector<uint8_t> packed;   // entry data as written
  uint32_t unpackedSize;
  uint32_t crc;                  // CRC-32 of the file's bytes
  uint16_t flags;                // 0x10 solid, 0x04 encrypted; 0x8000 is added
  int dictionaryCode;            // 0..4 = 64..1024 KB
  uint8_t method = 0x33;
};

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline void AppendHeader(std::vector<uint8_t>& out, std::vector<uint8_t> header) {
  uint16_t crc = HeaderCrc(header.data() + 2, header.size() - 2);
  header[0] = static_cast<uint8_t>(crc);
  header[1] = static_cast<uint8_t>(crc >> 8);
  out.insert(out.end(), header.begin(), header.end());
}

inline std::vector<uint8_t> BuildArchive(const std::vector<Entry>& entries, bool solid) {
  std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  std::vector<uint8_t> main = {0, 0, 0x73};
  Put16(main, solid ? 0x0008 : 0x0000);
  Put16(main, 13);
  Put16(main, 0);
  Put32(main, 0);
  AppendHeader(out, main);
  for (const Entry& e : entries) {
    std::vector<uint8_t> h = {0, 0, 0x74};
    Put16(h, 0x8000u | e.flags | static_cast<uint32_t>(e.dictionaryCode) << 5);
    Put16(h, static_cast<uint32_t>(32 + e.name.size()));
    Put32(h, static_cast<uint32_t>(e.packed.size()));
    Put32(h, e.unpackedSize);
    h.push_back(2);  // host OS
    Put32(h, e.crc);
    Put32(h, 0x5A210000u);  // a fixed DOS date and time
    h.push_back(20);
    h.push_back(e.method);
    Put16(h, static_cast<uint32_t>(e.name.size()));
    Put32(h, 0x20);
    h.insert(h.end(), e.name.begin(), e.name.end());
    AppendHeader(out, h);
    out.insert(out.end(), e.packed.begin(), e.packed.end());
  }
  std::vector<uint8_t> end = {0, 0, 0x7B};
  Put16(end, 0x4000);
  Put16(end, 7);
  AppendHeader(out, end);
  return out;
}

inline uint32_t Crc(const std::vector<uint8_t>& data) {
  return ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size());
}

// Writes the archive and the expected files below dir, then asks the oracle.
inline testing_support::CommandResult VerifyWithOracle(const testing_support::TempDir& dir,
                                                       const std::vector<Entry>& entries,
                                                       const std::vector<std::vector<uint8_t>>& files,
                                                       bool solid, const std::string& password = "") {
  std::string expected = dir / "expected";
  std::filesystem::create_directories(expected);
  for (size_t i = 0; i < entries.size(); i++) testing_support::WriteFileBytes(expected + "/" + entries[i].name, files[i]);
  std::string archive = dir / "test.rar";
  testing_support::WriteFileBytes(archive, BuildArchive(entries, solid));
  return testing_support::OracleVerify(archive, expected, password);
}

}  // namespace test_archive
