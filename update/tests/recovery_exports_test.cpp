// The recovery and repair exports as a host calls them (on every system the
// plug-in is built for): a record added, the archive damaged within its
// reach and repaired byte for byte, salvage beyond it, the record removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/status.h"
#include "rarfmt.h"
#include "testing/test_support.h"
#include "update/tests/writer_harness.h"

namespace {

using testing_support::RandomBytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

std::vector<std::string> lost;

int32_t RARFMT_CALL NameLoss(HostValue, const char* what) {
  lost.emplace_back(what);
  return 1;
}

int32_t Protect(const std::string& archive, const RecoverySettings* settings) {
  InitArcFile(archive.c_str());
  AddDamageProtXionArc(settings);
  const int32_t status = GetArchiveStatus();
  DoneArcFile();
  return status;
}

int32_t RepairInto(const std::string& archive, const std::string& target) {
  InitArcFile(archive.c_str());
  SetArchiveStatus(0);
  SetSkipFileProc(0, NameLoss);
  BuildUnDamagedArc(target.c_str());
  const int32_t status = GetArchiveStatus();
  DoneArcFile();
  return status;
}

TEST(RecoveryExports, ProtectDamageRepairStrip) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 6; i++) {
    names.push_back(std::to_string(i) + ".bin");
    WriteFileBytes(dir / ("in/" + names.back()), i % 2 ? RandomBytes(40000, static_cast<uint32_t>(i))
                                                     : TextBytes(60000, static_cast<uint32_t>(i)));
  }
  const std::string archive = dir / "a.rar";
  writer_test::WriteOptions options;
  options.inputPath = dir / "in";
  ASSERT_EQ(writer_test::WriteArchive(archive, names, options), 0);
  const std::vector<uint8_t> plain = ReadFileBytes(archive);
  const RecoverySettings settings{5, 0};
  ASSERT_EQ(Protect(archive, &settings), status::ok);
  const std::vector<uint8_t> protectedBytes = ReadFileBytes(archive);
  ASSERT_GT(protectedBytes.size(), plain.size() + plain.size() / 20);
  InitArcFile(archive.c_str());
  ArchiveInfo info{};
  GetExtraInfoArc(&info);
  EXPECT_EQ(info.field[kInfoRecovery], 1);
  DoneArcFile();

  // A burst of 4% of the archive in its middle.
  std::vector<uint8_t> damaged = protectedBytes;
  for (size_t i = plain.size() / 2; i < plain.size() / 2 + plain.size() / 25; i++) damaged[i] = 0;
  const std::string broken = dir / "broken.rar";
  WriteFileBytes(broken, damaged);
  lost.clear();
  EXPECT_EQ(RepairInto(broken, dir / "fixed.rar"), status::ok);
  EXPECT_EQ(ReadFileBytes(dir / "fixed.rar"), protectedBytes);
  EXPECT_TRUE(lost.empty());
  EXPECT_EQ(ReadFileBytes(broken), damaged);
  // Never over an existing file.
  EXPECT_EQ(RepairInto(broken, dir / "fixed.rar"), status::fileError);
  EXPECT_EQ(ReadFileBytes(dir / "fixed.rar"), protectedBytes);

  // Beyond its reach: salvage names what is lost.
  for (size_t i = plain.size() / 3; i < plain.size() / 3 + plain.size() / 5; i++) damaged[i] = 0x33;
  WriteFileBytes(broken, damaged);
  lost.clear();
  EXPECT_EQ(RepairInto(broken, dir / "salvaged.rar"), status::damaged);
  EXPECT_FALSE(lost.empty());
  InitArcFile((dir / "salvaged.rar").c_str());
  TestArc();
  EXPECT_EQ(GetArchiveStatus(), status::ok);
  DoneArcFile();

  InitArcFile(archive.c_str());
  StripDamageProtXionArc();
  EXPECT_EQ(GetArchiveStatus(), status::ok);
  DoneArcFile();
  EXPECT_EQ(ReadFileBytes(archive), plain);
}

TEST(RecoveryExports, SettingsOutOfRangeAreRefused) {
  TempDir dir;
  WriteFileBytes(dir / "in/f.bin", RandomBytes(50000, 1));
  const std::string archive = dir / "a.rar";
  writer_test::WriteOptions options;
  options.inputPath = dir / "in";
  ASSERT_EQ(writer_test::WriteArchive(archive, {"f.bin"}, options), 0);
  const std::vector<uint8_t> plain = ReadFileBytes(archive);
  for (const RecoverySettings s : {RecoverySettings{101, 0}, RecoverySettings{-1, 0}, RecoverySettings{0, 0}})
    EXPECT_EQ(Protect(archive, &s), status::notSupported);
  EXPECT_EQ(ReadFileBytes(archive), plain);
  // A null record takes the default share; parity bytes instead of a share
  // (never more than the archive: a copy of every sector at most).
  EXPECT_EQ(Protect(archive, nullptr), status::ok);
  const RecoverySettings bytes{0, 4096};
  EXPECT_EQ(Protect(archive, &bytes), status::ok);
  EXPECT_GE(ReadFileBytes(archive).size(), plain.size() + 4096);
}

}  // namespace
