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
void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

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


struct HostAnswers {
  std::string otherDirectory;
  int diskCalls = 0;
  int diskVolume = -1;
  int replaceAnswer = 0;
  int replaceCalls = 0;
  std::string replacedName;
};

int32_t RARFMT_CALL OtherDisk(HostValue host, char* directory, int32_t, int32_t volume, int32_t) {
  auto* a = reinterpret_cast<HostAnswers*>(host);
  a->diskCalls++;
  a->diskVolume = volume;
  snprintf(directory, 272, "%s", a->otherDirectory.c_str());
  return 0;
}

int32_t RARFMT_CALL AnswerReplace(HostValue host, FileDescription* existing, FileDescription*) {
  auto* a = reinterpret_cast<HostAnswers*>(host);
  a->replaceCalls++;
  a->replacedName = existing->name;
  return a->replaceAnswer;
}

// A volume that cannot be created where it belongs goes where the host's
// next-disk answer says; the parts after it follow it there.
TEST(VolumeCallbacks, NextDiskNamesAnotherDirectory) {
  TempDir dir;
  const Tree tree = BuildTree(dir / "in", 260000);
  fs::create_directories(dir / "setup.r00");  // a directory in the way
  fs::create_directories(dir / "disk2");
  HostAnswers answers;
  answers.otherDirectory = dir / "disk2";
  Hooks hooks;
  hooks.nextDisk = OtherDisk;
  hooks.host = reinterpret_cast<HostValue>(&answers);
  SfxSettings s;
  s.volumeSize = kVolumeSize;
  ASSERT_EQ(MakeFromFiles(dir / "setup", tree, s, hooks), 0);
  EXPECT_EQ(answers.diskCalls, 1);
  EXPECT_EQ(answers.diskVolume, 1);
  EXPECT_TRUE(fs::is_regular_file(dir / "disk2/setup.r00"));
  EXPECT_TRUE(fs::is_regular_file(dir / "disk2/setup.r01"));
  // Brought together, the set is whole.
  fs::remove(dir / "setup.r00");
  for (const std::string& name : FilesIn(dir / "disk2")) fs::rename(dir / ("disk2/" + name), dir / name);
  auto run = RunProgram(dir / "setup", Quoted(dir / "out"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(CompareTrees(tree.root, dir / "out"), "");
}

// A file that has a volume's name is replaced only when the host says so;
// kept, the set cannot be written and nothing of it is left.
TEST(VolumeCallbacks, ExistingVolumeFileReplacedOnlyWhenTheHostSaysSo) {
  for (int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    TempDir dir;
    const Tree tree = BuildTree(dir / "in", 260000);
    testing_support::WriteFileText(dir / "setup.r01", "an older part");
    HostAnswers answers;
    answers.replaceAnswer = answer;
    Hooks hooks;
    hooks.okToReplace = AnswerReplace;
    hooks.host = reinterpret_cast<HostValue>(&answers);
    SfxSettings s;
    s.volumeSize = kVolumeSize;
    const int status = MakeFromFiles(dir / "setup", tree, s, hooks);
    EXPECT_EQ(answers.replaceCalls, 1);
    EXPECT_EQ(answers.replacedName, "setup.r01");
    if (answer == 1) {
      EXPECT_EQ(status, 5);
      EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"in", "setup.r01"}));
      EXPECT_EQ(ReadFileBytes(dir / "setup.r01").size(), 13u);
    } else {
      EXPECT_EQ(status, 0);
      auto run = RunProgram(dir / "setup", Quoted(dir / "out"));
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(CompareTrees(tree.root, dir / "out"), "");
    }
  }
}

// A stored file of equal blocks: its middle parts hold the same bytes, yet
// no two volumes start alike, so the reader takes none for a repeat.
TEST(VolumeSets, EqualPartsStillMakeDistinctVolumes) {
  TempDir dir;
  Tree tree;
  tree.root = dir / "in";
  fs::create_directories(tree.root);
  testing_support::WriteFileBytes(tree.root + "/zeros.img", std::vector<uint8_t>(450000, 0));
  SetTime(tree.root + "/zeros.img", 1600000000);
  tree.masks = {"zeros.img"};
  SfxSettings s;
  s.volumeSize = kVolumeSize;
  s.compressionType = 0;
  ASSERT_EQ(MakeFromFiles(dir / "setup", tree, s), 0);
  ASSERT_TRUE(fs::exists(dir / "setup.r02"));
  auto run = RunProgram(dir / "setup", Quoted(dir / "out"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(CompareTrees(tree.root, dir / "out"), "");
  auto x = Rarfmt("x " + Quoted(dir / "setup") + " -o " + Quoted(dir / "hostout"));
  EXPECT_EQ(x.exitCode, 0) << x.output;
  EXPECT_EQ(CompareTrees(tree.root, dir / "hostout"), "");
}

}  // namespace
}  // namespace sfx_test
