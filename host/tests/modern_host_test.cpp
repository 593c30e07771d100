// RAR 2.9 and RAR 5 archives through the command-line host, as a user meets
// them: found behind both programs' stubs, enciphered entries "not
// supported" with the rest extracted, links made as links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/tests/host_command.h"
#include "testing/test_support.h"

using testing_support::FixturePath;
using testing_support::RunCommand;
using testing_support::TempDir;

namespace {

using host_test::Rarfmt;

// Built in place: a chain of + on a short literal trips a false -Wrestrict
// in 32-bit builds.

std::string Modern(const std::string& name) { return host_test::Q(FixturePath("modern/" + name)); }

TEST(ModernHost, InfoFindsBothProgramStubs) {
  const auto rar4 = RunCommand(Rarfmt("info " + Modern("rar_sfx.exe")));
  EXPECT_EQ(rar4.exitCode, 0) << rar4.output;
  EXPECT_NE(rar4.output.find("unpack version: 2.9"), std::string::npos) << rar4.output;
  const auto rar5 = RunCommand(Rarfmt("info " + Modern("rar5_sfx.exe")));
  EXPECT_EQ(rar5.exitCode, 0) << rar5.output;
  EXPECT_NE(rar5.output.find("unpack version: 5.0"), std::string::npos) << rar5.output;
  const auto tested = RunCommand(Rarfmt("t " + Modern("rar5_sfx.exe")));
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
}

TEST(ModernHost, EncipheredEntriesNeedThePassword) {
  {
    TempDir out;
    const auto r = RunCommand(Rarfmt("x " + Modern("rar5_encrypted.rar") + " -y -Ppassword -o '" + out.path() + "'"));
    EXPECT_TRUE(std::filesystem::exists(out / "b.txt")) << r.output;
    // d.txt has another password.
    EXPECT_EQ(r.exitCode, 7) << r.output;
    EXPECT_NE(r.output.find("d.txt: the data is damaged (CRC error) or the password is wrong"), std::string::npos)
        << r.output;
    EXPECT_FALSE(std::filesystem::exists(out / "d.txt"));
  }
  TempDir out;
  const auto r = RunCommand(Rarfmt("x " + Modern("rar5_encrypted.rar") + " -y -o '" + out.path() + "' < /dev/null"));
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("a password is needed"), std::string::npos) << r.output;
  EXPECT_TRUE(std::filesystem::exists(out / "a.txt"));  // stored, in front of the enciphered b.txt
  EXPECT_FALSE(std::filesystem::exists(out / "b.txt"));
}

TEST(ModernHost, Rar5LinksAreLinks) {
  TempDir out;
  const auto r = RunCommand(Rarfmt("x " + Modern("rar5_symlink.rar") + " -y -o '" + out.path() + "'"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(std::filesystem::is_symlink(out / "symlink.txt"));
  EXPECT_EQ(std::filesystem::read_symlink(out / "symlink.txt"), "file.txt");
  EXPECT_EQ(std::filesystem::read_symlink(out / "dirlink"), "dir");
  EXPECT_TRUE(std::filesystem::is_directory(out / "dir"));
}

}  // namespace
