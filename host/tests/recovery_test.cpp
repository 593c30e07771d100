// rarfmt rr: recovery records on archives of every writer setting, read by
// the three independent readers unchanged, removed again byte for byte, and
// made anew by every change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;
using host_test::Rarfmt;
using testing_support::OracleVerify;
using testing_support::ReadFileBytes;
using testing_support::RandomBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

void WriteInputs(const TempDir& dir) {
  WriteFileBytes(dir / "in/one.txt", TextBytes(200000, 1));
  WriteFileBytes(dir / "in/sub/two.bin", RandomBytes(70000, 2));
  WriteFileBytes(dir / "in/empty.txt", {});
  fs::create_directories(dir / "in/emptydir");
}

std::string Make(const TempDir& dir, const std::string& options, const std::string& name = "a.rar") {
  const std::string archive = dir / name;
  EXPECT_EQ(RunCommand(Rarfmt("a -q " + options + " -C " + Q(dir / "in") + " " + Q(archive) + " .")).exitCode, 0);
  return archive;
}

TEST(Recovery, EveryWriterSettingProtectedAndReadUnchanged) {
  for (const char* options : {"", "-s", "-f 4", "-f 4 -s", "-m 0", "-m 4 -d 64", "-P secret", "-s -P secret"}) {
    TempDir dir;
    WriteInputs(dir);
    const std::string archive = Make(dir, options);
    const std::vector<uint8_t> plain = ReadFileBytes(archive);
    for (const char* percent : {"", "1", "10", "100"}) {
      const auto r = RunCommand(Rarfmt(std::string("rr ") + Q(archive) + " " + percent));
      ASSERT_EQ(r.exitCode, 0) << options << " " << percent << r.output;
      const std::vector<uint8_t> protectedBytes = ReadFileBytes(archive);
      // The archive is untouched in front of the record.
      ASSERT_GT(protectedBytes.size(), plain.size());
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), protectedBytes.begin())) << options;
      const std::string password = std::string(options).find("-P") != std::string::npos ? "secret" : "";
      const auto verified = OracleVerify(archive, dir / "in", password);
      EXPECT_EQ(verified.exitCode, 0) << options << " " << percent << verified.output;
    }
    EXPECT_NE(RunCommand(Rarfmt("l " + Q(archive))).output.find("Recovery:    yes"), std::string::npos);
    EXPECT_EQ(RunCommand(Rarfmt("t -P secret " + Q(archive))).exitCode, 0) << options;
    ASSERT_EQ(RunCommand(Rarfmt("rr " + Q(archive) + " 0")).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(archive), plain) << options;
    EXPECT_NE(RunCommand(Rarfmt("l " + Q(archive))).output.find("Recovery:    no"), std::string::npos);
  }
}

TEST(Recovery, SizeFollowsThePercentage) {
  TempDir dir;
  WriteInputs(dir);
  const std::string archive = Make(dir, "-m 0");
  const double size = static_cast<double>(fs::file_size(archive));
  for (int percent : {1, 5, 25}) {
    ASSERT_EQ(RunCommand(Rarfmt("rr " + Q(archive) + " " + std::to_string(percent))).exitCode, 0);
    const double added = static_cast<double>(fs::file_size(archive)) - size;
    // Parity of the share asked, rounded up to a whole sector, and the
    // sector table twice: a quarter of the parity at most.
    EXPECT_GE(added, size * percent / 100);
    EXPECT_LE(added, (size * percent / 100 + 4096) * 1.25 + 114) << percent;
  }
  EXPECT_EQ(RunCommand(Rarfmt("rr " + Q(archive) + " 101")).exitCode, 64);
}

TEST(Recovery, EveryChangeMakesTheRecordAnew) {
  for (const char* options : {"", "-s"}) {
    TempDir dir;
    WriteInputs(dir);
    const std::string archive = Make(dir, options);
    ASSERT_EQ(RunCommand(Rarfmt("rr " + Q(archive) + " 5")).exitCode, 0);
    WriteFileBytes(dir / "in/new.txt", TextBytes(9000, 4));
    ASSERT_EQ(RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(archive) + " new.txt")).exitCode, 0);
    ASSERT_EQ(RunCommand(Rarfmt("mkdir " + Q(archive) + " made")).exitCode, 0);
    ASSERT_EQ(RunCommand(Rarfmt("d " + Q(archive) + " empty.txt")).exitCode, 0);
    ASSERT_EQ(RunCommand("echo note | " + host_test::Program() + " c " + Q(archive)).exitCode, 0);
    fs::remove(dir / "in/empty.txt");
    fs::create_directories(dir / "in/made");
    const auto verified = OracleVerify(archive, dir / "in");
    EXPECT_EQ(verified.exitCode, 0) << options << verified.output;
    // One record, at the end, of the same share: removing it leaves an
    // archive without any.
    const std::vector<uint8_t> withRecord = ReadFileBytes(archive);
    ASSERT_EQ(RunCommand(Rarfmt("rr " + Q(archive) + " 0")).exitCode, 0);
    const double share = static_cast<double>(withRecord.size()) / static_cast<double>(fs::file_size(archive)) - 1;
    EXPECT_GT(share, 0.05) << options;
    EXPECT_LT(share, 0.08) << options;
    EXPECT_NE(RunCommand(Rarfmt("l " + Q(archive))).output.find("Recovery:    no"), std::string::npos);
  }
}

// A self-extracting program checks its size and checksum: neither a record
// nor a comment is put into one, and it stays as it was.
TEST(Recovery, SelfExtractingProgramsAreLeftAsTheyAre) {
  TempDir dir;
  WriteInputs(dir);
  const std::string program = dir / "x.exe";
  ASSERT_EQ(RunCommand(Rarfmt("a -q --sfx -C " + Q(dir / "in") + " " + Q(program) + " one.txt")).exitCode, 0);
  const std::vector<uint8_t> before = ReadFileBytes(program);
  EXPECT_EQ(RunCommand(Rarfmt("rr " + Q(program))).exitCode, 9);
  EXPECT_EQ(RunCommand("echo x | " + host_test::Program() + " c " + Q(program)).exitCode, 9);
  EXPECT_EQ(ReadFileBytes(program), before);
}

}  // namespace
