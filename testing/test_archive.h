// Wraps compressed streams into a minimal RAR archive (marker, main header,
// one file header per entry, end block) so the independent readers can check
// them. Only what the tests need.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/rar_archive.h"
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

inline std::vector<uint8_t> BuildArchive(const std::vector<Entry>& entries, bool solid) {
  std::vector<rar_archive::FileEntry> files;
  for (const Entry& e : entries) {
    rar_archive::FileEntry f;
    f.name = e.name;
    f.data = e.packed;
    f.unpSize = e.unpackedSize;
    f.crc = e.crc;
    f.flags = static_cast<uint16_t>(e.flags | static_cast<uint32_t>(e.dictionaryCode) << 5);
    f.fileTime = 0x5A210000u;  // a fixed DOS date and time
    f.method = e.method;
    files.push_back(f);
  }
  return rar_archive::Build(files, solid ? rar_block::kMainSolid : 0, true);
}

inline uint32_t Crc(const std::vector<uint8_t>& data) { return rar_archive::Crc32(data); }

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
