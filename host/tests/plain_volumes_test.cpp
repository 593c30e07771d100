// `a -v SIZE` without --sfx: a new archive as a set of plain volumes, NAME.rar
// then NAME.r00, NAME.r01, ..., each at most SIZE bytes, read back whole by
// ours and by the engines that follow a set (the vendor's engine here reads
// one file only).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/tests/host_command.h"
#include "testing/fault_injection.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using host_test::Q;
using host_test::Rarfmt;
using testing_support::ListDirectory;
using testing_support::OracleVerify;
using testing_support::RandomBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// Builds archives split into 64k volumes with rarfmt and checks each set by its file names and
// sizes, by rarfmt's own t and x, and by 7z and unar. Each row supplies a test name and extra
// options that are spliced into one shared test body, so another setting needs a new row and no
// new code. A separate test covers the two commands that must be refused without changing or
// creating an archive.
struct VolumeCase {
  const char* name;
  const char* options;
};

class PlainVolumesTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(PlainVolumesTest, TheSetHoldsEveryFile) {
  TempDir dir;
  WriteFileBytes(dir / "in/random.bin", RandomBytes(150000, 1));  // split over three volumes
  WriteFileBytes(dir / "in/sub/text.txt", TextBytes(400000, 2));
  WriteFileBytes(dir / "in/small.txt", TextBytes(100, 3));
  fs::create_directories(dir / "out");
  const std::string archive = dir / "out/set.rar";
  // An empty options string leaves just an extra space in the command, so the default format runs
  // through the same line as the others.
  auto r = RunCommand(Rarfmt(std::string("a -q -v 64k ") + GetParam().options + " -C " + Q(dir / "in") + " " +
                             Q(archive) + " ."));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> names = ListDirectory(dir / "out");
  // The random file does not compress, so its 150000 bytes alone fill two volumes of 65536 and
  // part of a third. Fewer than three names would mean that the split did not happen.
  ASSERT_GE(names.size(), 3u);
  // The checks on both ends rely on a sorted listing: '0' sorts before 'a', so set.r00 comes first
  // and set.rar, although it is the first volume, comes last.
  EXPECT_EQ(names.front(), "set.r00");
  EXPECT_EQ(names.back(), "set.rar");
  for (const std::string& n : names) EXPECT_LE(fs::file_size(dir / ("out/" + n)), 65536u) << n;
  auto t = RunCommand(Rarfmt("t " + Q(archive)));
  EXPECT_EQ(t.exitCode, 0) << t.output;
  auto x = RunCommand(Rarfmt("x " + Q(archive) + " -o " + Q(dir / "x")));
  EXPECT_EQ(x.exitCode, 0) << x.output;
  // The generator gives the same bytes for the same size and seed, so the expected text is made
  // again here instead of being kept from above.
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "x/sub/text.txt"), TextBytes(400000, 2));
  auto oracle = OracleVerify(archive, dir / "in", "", "7z,unar");
  EXPECT_EQ(oracle.exitCode, 0) << oracle.output;
}

// The row's name becomes part of the test's name, which GoogleTest limits to letters, digits and
// underscores and requires to be unique.
INSTANTIATE_TEST_SUITE_P(Formats, PlainVolumesTest,
                         ::testing::Values(VolumeCase{"rar20", ""}, VolumeCase{"rar20_solid", "-s -m 3"},
                                           VolumeCase{"rar15_solid", "-f 4 -s"}),
                         [](const ::testing::TestParamInfo<VolumeCase>& row) { return std::string(row.param.name); });

TEST(PlainVolumes, AnExistingArchiveAndTheProgramsOptionsAreRefused) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(1000, 1));
  const std::string archive = dir / "a.rar";
  ASSERT_EQ(RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(archive) + " a.txt")).exitCode, 0);
  const auto before = testing_support::ReadFileBytes(archive);
  // The 1000 bytes of input fit in a single volume, so what is refused is the existing archive and
  // not a size.
  auto existing = RunCommand(Rarfmt("a -q -v 64k -C " + Q(dir / "in") + " " + Q(archive) + " a.txt"));
  EXPECT_NE(existing.exitCode, 0) << existing.output;
  EXPECT_NE(existing.output.find("-v makes a new volume set"), std::string::npos) << existing.output;
  EXPECT_EQ(testing_support::ReadFileBytes(archive), before);
  // b.rar does not exist yet, so this refusal can come from the pair of options alone; the file
  // must still be absent afterwards.
  auto plain = RunCommand(Rarfmt("a -q -v 64k --plain -C " + Q(dir / "in") + " " + Q(dir / "b.rar") + " a.txt"));
  EXPECT_EQ(plain.exitCode, 64) << plain.output;
  EXPECT_FALSE(fs::exists(dir / "b.rar"));
}

}  // namespace
