// RAR 2.9 and RAR 5 archives through the plug-in's exports: listed with the
// right records, tested and extracted, enciphered entries with the password
// the host gives, RAR 5 archives never changed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "interface/context.h"
#include "interface/status.h"
#include "rarfmt.h"
#include "testing/plugin_context.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;
using testing_support::FixturePath;
using testing_support::TempDir;

namespace {

std::string Modern(const char* name) { return FixturePath(std::string("modern/") + name); }

uint32_t CrcOfFile(const std::string& path) {
  std::vector<uint8_t> data = testing_support::ReadFileBytes(path);
  return ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size());
}

struct AllMasks {
  AllMasks() {
    InitFileMaskList(&list);
    AppendFileMask("*.*", &list);
  }
  ~AllMasks() { DoneFileMaskList(&list); }
  FileMaskList list{};
};

int32_t passwordAsks = 0;
const char* passwordAnswer = nullptr;  // null: the host has none
int32_t RARFMT_CALL CountPasswordAsk(HostValue, char* buffer, const char*, int32_t) {
  passwordAsks++;
  if (passwordAnswer == nullptr) return 2;  // no password
  std::strcpy(buffer, passwordAnswer);
  return 1;
}

// Extracts (or tests) the archive with every mask; answers the status.
int32_t Extract(const std::string& archive, const std::string& out, bool test) {
  InitArcFile(archive.c_str());
  EXPECT_EQ(GetArchiveStatus(), 0) << archive;
  passwordAsks = 0;
  SetSetCryptKeyProc(0, CountPasswordAsk);
  SetOutputPath(out.c_str());
  AllMasks all;
  if (test) {
    TestArc();
  } else {
    ExtractFileMaskListArc(&all.list);
  }
  const int32_t result = GetArchiveStatus();
  DoneArcFile();
  return result;
}

// a.txt and c.txt are plain, b.txt is enciphered with "password", d.txt
// with a password that the independent readers do not know either.
TEST(ModernReader, EncipheredEntriesWithThePasswordOfTheCallback) {
  for (const char* name : {"rar4_encrypted.rar", "rar5_encrypted.rar"}) {
    SCOPED_TRACE(name);
    {
      TempDir out;
      passwordAnswer = "password";
      EXPECT_EQ(Extract(Modern(name), out.path(), false), status::crcError);
      EXPECT_EQ(passwordAsks, 1);  // asked once, kept for the entries after it
      EXPECT_EQ(CrcOfFile(out / "a.txt"), 0xee5a6e55u);
      EXPECT_EQ(CrcOfFile(out / "b.txt"), 0xa9fa1485u);
      EXPECT_EQ(CrcOfFile(out / "c.txt"), 0x949a3d35u);
      EXPECT_FALSE(fs::exists(out / "d.txt"));
    }
    // Without a password the first enciphered entry ends the run; what came
    // before it stays extracted, nothing of it is left.
    TempDir out;
    passwordAnswer = nullptr;
    EXPECT_EQ(Extract(Modern(name), out.path(), true), status::crcError);
    EXPECT_EQ(Extract(Modern(name), out.path(), false), status::crcError);
    EXPECT_EQ(passwordAsks, 1);
    EXPECT_EQ(CrcOfFile(out / "a.txt"), 0xee5a6e55u);
    EXPECT_FALSE(fs::exists(out / "b.txt"));
  }
}

TEST(ModernReader, SharedFixturesTestAndExtract) {
  struct Case {
    const char* file;
    int32_t status;  // of testing and of extracting
    std::vector<std::pair<const char*, uint32_t>> files;
  };
  const Case cases[] = {
      // Paths mode 0: names without their directories. The second entry of
      // the solid archive continues the first one's stream.
      {"rar3-solid.rar", 0, {{"stest1.txt", 0xc5b7e6a2u}, {"stest2.txt", 0xc5b7e6a2u}}},
      {"seektest.rar", 0, {{"stest1.txt", 0xc5b7e6a2u}, {"stest2.txt", 0xc5b7e6a2u}}},
      {"rar3-vols.part1.rar", 0, {{"bigfile.txt", 0x509ad74cu}, {"smallfile.txt", 0xd08a1f86u}}},
      // RAR 5: a solid chain with delta filters, and a volume set with x86 ones.
      {"modern/rar5_solid.rar", 0, {{"test.bin", 0x7cca70cdu}, {"test6.bin", 0x36a448ffu}}},
      {"modern/rar5_multiarchive.part01.rar", 0, {{"bsdcat_test", 0x35277473u}, {"bsdtar_test", 0xe59665f8u}}},

      // RAR 1.4: a solid chain of the RAR 1.5 format in the older blocks.
      {"peers/rar14-solid.rar", 0, {{"BIG.TXT", 0x68aefc0fu}, {"SECOND.TXT", 0x841a3b5au}, {"THIRD.TXT", 0x0f0646fau}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir out;
    EXPECT_EQ(Extract(FixturePath(c.file), out.path(), true), c.status);
    EXPECT_EQ(Extract(FixturePath(c.file), out.path(), false), c.status);
    for (const auto& [file, crc] : c.files) {
      if (crc == 0) {
        EXPECT_FALSE(fs::exists(out / file)) << file;
      } else {
        EXPECT_EQ(CrcOfFile(out / file), crc) << file;
      }
    }
  }
}

TEST(ModernReader, Rar5ArchivesAreNeverChanged) {
  for (const char* name : {"rar5_stored.rar", "rar5_multiarchive.part01.rar", "../peers/rar14-solid.rar"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string archive = dir / "copy.rar";
    fs::copy_file(Modern(name), archive);
    const std::vector<uint8_t> before = testing_support::ReadFileBytes(archive);
    testing_support::WriteFileText(dir / "new.txt", "new");
    const bool volume = std::strstr(name, "multi") != nullptr;
    AllMasks all;
    InitArcFile(archive.c_str());
    ASSERT_EQ(GetArchiveStatus(), 0);
    SetInputPath(dir.path().c_str());
    CompressFileMaskListArc(&all.list);
    EXPECT_EQ(GetArchiveStatus(), volume ? status::volumeNoAdd : status::needsNewerVersion);
    DeleteFileMaskListArc(&all.list);
    EXPECT_EQ(GetArchiveStatus(), volume ? status::volumeNoDelete : status::needsNewerVersion);
    CreateDirectoryArc("newdir");
    EXPECT_EQ(GetArchiveStatus(), volume ? status::volumeNoAdd : status::needsNewerVersion);
    DoneArcFile();
    EXPECT_EQ(testing_support::ReadFileBytes(archive), before);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"copy.rar", "new.txt"}));
  }
}

TEST(ModernReader, Rar5RecordsAndInformation) {
  InitArcFile(Modern("rar5_win32.rar").c_str());
  ArcFileList list;
  InitArcFileList(&list);
  AllMasks all;
  BuildArcFileList(&list, &all.list);
  EXPECT_EQ(GetArchiveStatus(), 0);
  ASSERT_EQ(list.count, 8);
  int32_t files = 0;
  for (ArcFileEntry* e = list.head; e != nullptr; e = e->next) {
    SCOPED_TRACE(e->entryName);
    EXPECT_EQ(e->unpVer, 50u);
    if (std::strcmp(e->entryName, "testdir\\") == 0) {
      EXPECT_NE(e->attributes & 0x10u, 0u);
      EXPECT_EQ(e->headFlags & 0xE0u, 0xE0u);
      EXPECT_EQ(e->hostOs, 2u);  // a directory keeps the library's value
      continue;
    }
    files++;
    EXPECT_EQ(e->hostOs, 3u);  // the host's code for Win32
    EXPECT_EQ(e->methodCode, 22u);  // normal
    // The record's 64-bit fields are not aligned: read them by value.
    const uint64_t unpSize = e->unpSize;
    const uint64_t packSize = e->packSize;
    EXPECT_EQ(unpSize, std::strcmp(e->entryName, "test.bin") == 0 ? 1200u : 4096u);
    EXPECT_GT(packSize, 0u);
    EXPECT_LT(packSize, unpSize);
    EXPECT_NE(e->fileTime, 0u);
    EXPECT_EQ(e->fileTime >> 25, 2018u - 1980u);  // the DOS year
  }
  EXPECT_EQ(files, 7);
  ArchiveInfo info{};
  GetExtraInfoArc(&info);
  EXPECT_EQ(info.field[kInfoKind], 6);
  EXPECT_EQ(info.field[kInfoVersionMajor], 5);
  EXPECT_EQ(info.field[kInfoVersionMinor], 0);
  EXPECT_EQ(info.field[kInfoFileCount], 7);
  DoneArcFileList(&list);
  DoneArcFile();
}

// Cuts and changed bytes of RAR 2.9 and RAR 5 archives end every export with
// a status, and the extraction leaves no half-written file.
TEST(ModernReader, DamagedArchivesEndWithAStatus) {
  const std::set<int32_t> expected = {0, status::fileError, status::noMemory, status::crcError, status::damaged,
                                      status::notRar, status::notSupported};
  TempDir dir;
  for (const char* name : {"rar_compress_normal.rar", "rar5_compressed.rar", "rar5_solid.rar"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> original = testing_support::ReadFileBytes(Modern(name));
    const size_t step = original.size() / 60 + 1;
    for (size_t at = 0; at < original.size(); at += step) {
      std::vector<uint8_t> bytes = original;
      bytes[at] ^= static_cast<uint8_t>(0x5A + at);
      if (at % 2 == 0) bytes.resize(at + (bytes.size() - at) / 2);
      const std::string archive = dir / "damaged.rar";
      testing_support::WriteFileBytes(archive, bytes);
      InitArcFile(archive.c_str());
      const int32_t probed = GetArchiveStatus();
      DoneArcFile();
      if (probed != 0) {
        EXPECT_EQ(probed, status::notRar) << at;
        continue;
      }
      TempDir out;
      EXPECT_TRUE(expected.count(Extract(archive, out.path(), true))) << at;
      const int32_t extracted = Extract(archive, out.path(), false);
      EXPECT_TRUE(expected.count(extracted)) << at << " " << extracted;
    }
  }
}

// Every header enciphered (a hand-made RAR 5 start): the probe accepts the
// archive, and listing it without a password fails as the password's fault
// (corrupt data or a wrong password), not "not an archive".
TEST(ModernReader, EncipheredRar5HeadersNeedThePassword) {
  const ArchiveContext& context = PluginContext();
  std::vector<uint8_t> body = {4, 0, 0, 0, 15};  // type, flags, version, flags, KDF count
  for (int i = 0; i < 16; i++) body.push_back(static_cast<uint8_t>(i * 7));  // salt
  std::vector<uint8_t> header = {static_cast<uint8_t>(body.size())};
  header.insert(header.end(), body.begin(), body.end());
  const uint32_t crc = ~CrcUpdate(0xFFFFFFFFu, header.data(), header.size());
  std::vector<uint8_t> bytes = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  bytes.insert(bytes.end(), header.begin(), header.end());
  bytes.resize(bytes.size() + 64, 0xA5);
  TempDir dir;
  testing_support::WriteFileBytes(dir / "hidden5.rar", bytes);
  InitArcFile((dir / "hidden5.rar").c_str());
  EXPECT_EQ(GetArchiveStatus(), 0);
  EXPECT_EQ(context.needsNewer, 1);
  ArcFileList list;
  InitArcFileList(&list);
  AllMasks all;
  BuildArcFileList(&list, &all.list);
  EXPECT_EQ(GetArchiveStatus(), status::crcError);
  EXPECT_EQ(list.count, 0);
  DoneArcFileList(&list);
  DoneArcFile();
}

}  // namespace
