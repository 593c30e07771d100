// Volume sets written by the library's ResizeFile: the program and the parts
// after it extract completely through the program and through our host, the
// independent readers that read volume sets accept them, and a missing part
// is named.
#include <gtest/gtest.h>

#include "sfx/tests/sfx_harness.h"

namespace sfx_test {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

constexpr int32_t kVolumeSize = 100000;

struct VolumeCase {
  const char* name;
  bool fromArchive;
  int32_t kind;
};

class VolumeSets : public ::testing::TestWithParam<VolumeCase> {};

std::vector<std::string> Parts(const TempDir& dir) {
  std::vector<std::string> parts;
  for (const std::string& name : FilesIn(dir.path()))
    if (name.rfind("setup", 0) == 0) parts.push_back(name);
  return parts;
}

TEST_P(VolumeSets, ExtractCompletelyAndNameAMissingPart) {
  const VolumeCase& c = GetParam();
  TempDir dir;
  const Tree tree = BuildTree(dir / "in", 260000);
  SfxSettings s;
  s.kind = c.kind;
  s.volumeSize = kVolumeSize;
  // No extension: 7-Zip looks for NAME.EXT.r00 after an extension it does
  // not know; our reader and the library use NAME.r00 either way.
  const std::string program = dir / "setup";
  if (c.fromArchive) {
    ASSERT_EQ(MakeArchive(dir / "plain.rar", tree), 0);
    ASSERT_EQ(MakeFromArchive(dir / "plain.rar", program, s), 0);
  } else {
    ASSERT_EQ(MakeFromFiles(program, tree, s), 0);
  }
  const std::vector<std::string> parts = Parts(dir);
  ASSERT_GE(parts.size(), 4u);
  EXPECT_EQ(parts.front(), "setup");
  EXPECT_EQ(parts[1], "setup.r00");
  EXPECT_EQ(parts.back(), "setup.r0" + std::to_string(parts.size() - 2));
  uint64_t total = 0;
  for (const std::string& part : parts) {
    const auto size = ReadFileBytes(dir / part).size();
    EXPECT_LE(size, static_cast<size_t>(kVolumeSize)) << part;
    total += size;
  }
  if (c.kind == 2) {
    const std::vector<uint8_t> plain = PlainBlocks(ReadFileBytes(program));
    const uint8_t* second = plain.data() + sfx_trailer::kSecondBlockAt;
    EXPECT_EQ(sfx_trailer::GetValue(second, sfx_trailer::kImageSizeAt), total - 28);
    EXPECT_EQ(second[sfx_trailer::kVolumeCountAt], parts.size());
  }

  auto run = RunProgram(program, Quoted(dir / "out"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(CompareTrees(tree.root, dir / "out"), "") << run.output;
  auto x = Rarfmt("x " + Quoted(program) + " -o " + Quoted(dir / "hostout"));
  EXPECT_EQ(x.exitCode, 0) << x.output;
  EXPECT_EQ(CompareTrees(tree.root, dir / "hostout"), "");
  auto t = Rarfmt("t " + Quoted(program));
  EXPECT_EQ(t.exitCode, 0) << t.output;
  auto l = Rarfmt("l " + Quoted(program));
  EXPECT_EQ(l.exitCode, 0) << l.output;
  EXPECT_NE(l.output.find("random.bin"), std::string::npos) << l.output;
  auto oracle = testing_support::OracleVerify(program, tree.root, "", "7z");
  EXPECT_EQ(oracle.exitCode, 0) << oracle.output;
  // unar follows volumes only from a first part named .rar: the set again
  // with the archive part of the program as set.rar.
  fs::create_directories(dir / "plainset");
  const std::vector<uint8_t> first = ReadFileBytes(program);
  const size_t marker = MarkerPosition(first);
  testing_support::WriteFileBytes(dir / "plainset/set.rar", std::vector<uint8_t>(first.begin() + static_cast<long>(marker), first.end()));
  for (size_t k = 1; k < parts.size(); k++)
    fs::copy_file(dir / parts[k], dir / ("plainset/set" + parts[k].substr(5)));
  auto unar = testing_support::OracleVerify(dir / "plainset/set.rar", tree.root, "", "unar");
  EXPECT_EQ(unar.exitCode, 0) << unar.output;

  // Without its second part the set is incomplete.
  fs::rename(dir / "setup.r00", dir / "kept.r00");
  auto missing = RunProgram(program, Quoted(dir / "missing"));
  EXPECT_EQ(missing.exitCode, 4) << missing.output;
  EXPECT_NE(missing.output.find("setup.r00 of the volume set is missing"), std::string::npos) << missing.output;
  if (c.kind == 2) {
    EXPECT_FALSE(fs::exists(dir / "missing"));
  }
  auto hostMissing = Rarfmt("x " + Quoted(program) + " -y -o " + Quoted(dir / "hostmissing") + " </dev/null");
  EXPECT_NE(hostMissing.exitCode, 0) << hostMissing.output;
  EXPECT_NE(hostMissing.output.find("is missing"), std::string::npos) << hostMissing.output;
}

INSTANTIATE_TEST_SUITE_P(Sets, VolumeSets,
                         ::testing::Values(VolumeCase{"files_checked", false, 2},
                                           VolumeCase{"archive_checked", true, 2},
                                           VolumeCase{"archive_unchecked", true, 1}),
                         [](const ::testing::TestParamInfo<VolumeCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace sfx_test
