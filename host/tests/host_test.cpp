// The command-line host, run as a user runs it.
#include <gtest/gtest.h>

#include <string>

#include "host/tests/host_command.h"
#include "testing/test_support.h"

using testing_support::FixturePath;
using testing_support::RunCommand;
using testing_support::TempDir;

namespace {

using host_test::Rarfmt;

// The exit codes carry the verdict: help that was asked for succeeds with 0, while an unknown
// command has to end with something else. The text is only searched for fragments, so the rest of
// the help can change freely.
TEST(Host, Help) {
  auto r = RunCommand(Rarfmt("--help"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("usage: rarfmt COMMAND"), std::string::npos);
  EXPECT_NE(r.output.find("info ARCHIVE"), std::string::npos);
  EXPECT_NE(RunCommand(Rarfmt("no-such-command")).exitCode, 0);
}

TEST(Host, InfoOnAnArchiveBehindAStub) {
  TempDir dir;
  auto data = testing_support::RandomBytes(30000, 5);
  // A RAR signature starts with 'R', and random bytes could hold one by chance. With each 'R'
  // turned into 'r', the first signature in the file is the real one, at offset 30000.
  for (auto& b : data)
    if (b == 'R') b = 'r';
  auto archive = testing_support::ReadFileBytes(FixturePath("lit20.rar"));
  data.insert(data.end(), archive.begin(), archive.end());
  testing_support::WriteFileBytes(dir / "sfx.exe", data);
  auto r = RunCommand(Rarfmt("info " + host_test::Q(dir / "sfx.exe")));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The newline is part of what is searched for, so "no" cannot match the start of a longer word.
  // The padding after each label is fixed by these strings too.
  EXPECT_NE(r.output.find("solid:          no\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("volume:         no\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("unpack version: 2.0\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("dictionary:     64 KB\n"), std::string::npos) << r.output;
}

TEST(Host, InfoOnASolidArchiveAndADirectoryFirst) {
  TempDir dir;
  // One file serves both halves: added from src/in it is the entry a.txt, added from src it comes
  // in below the directory in.
  testing_support::WriteFileText(dir / "src/in/a.txt", std::string(5000, 'a'));
  const std::string solid = dir / "solid.rar";
  auto made = RunCommand(Rarfmt("a -q -s -d 256 " + host_test::Q(solid) + " -C " + host_test::Q(dir / "src/in") + " a.txt"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // The tree to compare with has to be the directory given to -C, because the stored names are
  // relative to it. The second archive is therefore checked against src, not src/in.
  auto checked = testing_support::OracleVerify(solid, dir / "src/in");
  EXPECT_EQ(checked.exitCode, 0) << checked.output;
  auto r = RunCommand(Rarfmt("info " + host_test::Q(solid)));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("solid:          yes\n"), std::string::npos) << r.output;
  // The size reported is the one asked for with -d 256, although the only file holds 5000 bytes.
  EXPECT_NE(r.output.find("dictionary:     256 KB\n"), std::string::npos) << r.output;

  const std::string directory = dir / "dir.rar";
  made = RunCommand(Rarfmt("a -q " + host_test::Q(directory) + " -C " + host_test::Q(dir / "src") + " in"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  checked = testing_support::OracleVerify(directory, dir / "src");
  EXPECT_EQ(checked.exitCode, 0) << checked.output;
  r = RunCommand(Rarfmt("info " + host_test::Q(directory)));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("dictionary:     none (the first entry is a directory)\n"), std::string::npos) << r.output;
}

TEST(Host, InfoOnAVolume) {
  auto r = RunCommand(Rarfmt("info " + host_test::Q(FixturePath("rar3-vols.part1.rar"))));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("volume:         yes\n"), std::string::npos) << r.output;
}

TEST(Host, InfoExplainsFailures) {
  TempDir dir;
  testing_support::WriteFileText(dir / "notes.txt", "just text");
  // A file that is no archive and a path that does not exist both fail, but each needs its own
  // message. The last call leaves the archive name out altogether.
  auto notRar = RunCommand(Rarfmt("info " + host_test::Q(dir / "notes.txt")));
  EXPECT_NE(notRar.exitCode, 0);
  EXPECT_NE(notRar.output.find("not a RAR archive"), std::string::npos) << notRar.output;
  auto missing = RunCommand(Rarfmt("info " + host_test::Q(dir / "missing.rar")));
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.output.find("no such archive"), std::string::npos) << missing.output;
  EXPECT_NE(RunCommand(Rarfmt("info")).exitCode, 0);
}

TEST(Host, FailsClearlyWithoutThePlugin) {
  TempDir dir;
  // A copy of the host in a directory without the plug-in.
  auto program = testing_support::ReadFileBytes(testing_support::BinDir() + "/rarfmt");
  testing_support::WriteFileBytes(dir / "rarfmt", program);
  RunCommand("chmod +x " + host_test::Q(dir / "rarfmt"));
  // The command is put together by hand because Rarfmt() would run the program in BinDir() instead
  // of this copy.
  auto r = RunCommand(host_test::Q(dir / "rarfmt") + " info " + host_test::Q(FixturePath("lit20.rar")));
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("cannot load the plug-in"), std::string::npos) << r.output;
  r = RunCommand(host_test::Q(dir / "rarfmt") + " --version");
  // Even --version needs the plug-in, and here the exact code 70 is expected, not just a failure.
  EXPECT_EQ(r.exitCode, 70) << r.output;
  EXPECT_NE(r.output.find("cannot load the plug-in"), std::string::npos) << r.output;
}

// An installed tree: the program in bin/, its libraries in the plug-in
// directory relative to it, called from elsewhere.
TEST(Host, VersionAndAnInstalledTree) {
  TempDir dir;
  const std::string bin = dir / "prefix/bin";
  const std::string libraries = bin + "/" + RARFMT_PLUGIN_RELATIVE_DIR;
  RunCommand("mkdir -p " + host_test::Q(libraries));
  for (const char* file : {"librarfmt.so", "libunrar.so"}) {
    // The file name is joined without a slash, so RARFMT_PLUGIN_RELATIVE_DIR has to end in one.
    testing_support::WriteFileBytes(libraries + file,
                                    testing_support::ReadFileBytes(testing_support::BinDir() + "/" + file));
  }
  testing_support::WriteFileBytes(bin + "/rarfmt", testing_support::ReadFileBytes(testing_support::BinDir() + "/rarfmt"));
  RunCommand("chmod +x " + host_test::Q(bin + "/rarfmt"));
  // Starting from / shows that the libraries are found relative to the program, not to the working
  // directory.
  auto r = RunCommand("cd / && " + host_test::Q(bin + "/rarfmt") + " --version");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Searching backwards from position 0 can only match there, so this asks whether the output
  // starts with "rarfmt ".
  EXPECT_EQ(r.output.rfind("rarfmt ", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("plug-in: " + libraries + "librarfmt.so"), std::string::npos) << r.output;
  r = RunCommand("cd / && " + host_test::Q(bin + "/rarfmt") + " t " + host_test::Q(FixturePath("lit20.rar")));
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
