// Self-extracting programs made each way: they run, check themselves and
// extract exactly the files they were made from; the archive behind the head
// stays readable by our host and by the independent readers.
#include <gtest/gtest.h>

#include "interface/context.h"
#include "sfx/sfx_library.h"
#include "sfx/tests/sfx_harness.h"

namespace sfx_test {
namespace {

using testing_support::OracleVerify;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

enum class Way { kFromFiles, kFromArchive };

struct Case {
  const char* name;
  Way way;
  int32_t kind;
  int32_t level;
  bool completed;  // the trailer is completed and checked
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Programs : public ::testing::TestWithParam<Case> {};

std::string Make(const Case& c, const TempDir& dir, const Tree& tree, const SfxSettings& s) {
  const std::string program = dir / "setup.sfx";
  if (c.way == Way::kFromFiles) {
    EXPECT_EQ(MakeFromFiles(program, tree, s), 0);
  } else {
    EXPECT_EQ(MakeArchive(dir / "plain.rar", tree), 0);
    EXPECT_EQ(MakeFromArchive(dir / "plain.rar", program, s), 0);
  }
  return program;
}

TEST_P(Programs, RunAndExtractTheOriginals) {
  const Case& c = GetParam();
  TempDir dir;
  const Tree tree = BuildTree(dir / "in");
  SfxSettings s;
  s.kind = c.kind;
  s.level = c.level;
  const std::string program = Make(c, dir, tree, s);
  ASSERT_TRUE(testing_support::FileExists(program));
  // Nothing of the creation is left beside it.
  std::vector<std::string> left = FilesIn(dir.path());
  std::vector<std::string> expected = {"in", "setup.sfx"};
  if (c.way == Way::kFromArchive) expected = {"in", "plain.rar", "setup.sfx"};
  EXPECT_EQ(left, expected);

  const std::vector<uint8_t> bytes = ReadFileBytes(program);
  const size_t marker = MarkerPosition(bytes);
  ASSERT_NE(marker, std::string::npos);
  if (c.completed) {
    const std::vector<uint8_t> plain = PlainBlocks(bytes);
    const uint8_t* second = plain.data() + sfx_trailer::kSecondBlockAt;
    EXPECT_EQ(sfx_trailer::GetValue(second, sfx_trailer::kEntryCountAt), static_cast<uint32_t>(tree.entries));
    EXPECT_EQ(sfx_trailer::GetValue(second, sfx_trailer::kImageSizeAt), bytes.size() - 28);
    EXPECT_EQ(sfx_trailer::GetValue(second, sfx_trailer::kVersionMarkAt), sfx_trailer::kVersionMarkValue);
  } else {
    // The head is the library's, byte for byte.
    void* library = LoadSfxLibrary(ArchiveContext{});
    ASSERT_NE(library, nullptr);
    auto getHead = reinterpret_cast<GetSfxHead2Fn>(BindSfxFunction(library, "GetSfxHead2"));
    ASSERT_NE(getHead, nullptr);
    uint8_t block[kSfxSettingsSize];
    FillSettings(s, block);
    EXPECT_EQ(getHead((dir / "head").c_str(), kSfxHeadRequest, block), 1);
    FreeSfxLibrary(library);
    const std::vector<uint8_t> head = ReadFileBytes(dir / "head");
    ASSERT_EQ(head.size(), marker);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    fs::remove(dir / "head");
  }

  auto run = RunProgram(program, Quoted(dir / "out"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(CompareTrees(tree.root, dir / "out"), "") << run.output;

  auto test = RunProgram(program, "-t");
  EXPECT_EQ(test.exitCode, 0) << test.output;
  EXPECT_NE(test.output.find("5 entries tested"), std::string::npos) << test.output;
  auto list = RunProgram(program, "-l");
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("data/random.bin"), std::string::npos) << list.output;

  // The archive behind the head, for our host and the independent readers;
  // the plug-in's probe looks only at the first 92160 bytes.
  auto info = Rarfmt("info " + Quoted(program));
  EXPECT_EQ(info.exitCode, 0) << info.output << " (the head is " << marker << " bytes)";
  EXPECT_NE(info.output.find("unpack version: 2.0"), std::string::npos) << info.output;
  EXPECT_EQ(Rarfmt("t " + Quoted(program)).exitCode, 0);
  auto l = Rarfmt("l " + Quoted(program));
  EXPECT_EQ(l.exitCode, 0) << l.output;
  EXPECT_NE(l.output.find("notes.txt"), std::string::npos) << l.output;
  auto x = Rarfmt("x " + Quoted(program) + " -o " + Quoted(dir / "hostout"));
  EXPECT_EQ(x.exitCode, 0) << x.output;
  EXPECT_EQ(CompareTrees(tree.root, dir / "hostout"), "");
  auto oracle = OracleVerify(program, tree.root, "", "7z,unar");
  EXPECT_EQ(oracle.exitCode, 0) << oracle.output;
  // The vendor's reader (as a WebAssembly module) reads no file with a
  // program in front; it gets the archive from the marker on.
  testing_support::WriteFileBytes(dir / "behind.rar", std::vector<uint8_t>(bytes.begin() + static_cast<long>(marker), bytes.end()));
  auto vendor = OracleVerify(dir / "behind.rar", tree.root, "", "unrar");
  EXPECT_EQ(vendor.exitCode, 0) << vendor.output;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Programs,
    ::testing::Values(Case{"files_checked", Way::kFromFiles, 2, 2, true},
                      Case{"files_level_below_2", Way::kFromFiles, 2, 1, false},
                      Case{"files_kind_1", Way::kFromFiles, 1, 3, false},
                      Case{"archive_checked", Way::kFromArchive, 2, 2, true},
                      Case{"archive_kind_0", Way::kFromArchive, 0, 2, false}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });


// Any change of the archive part or of the trailer blocks makes the program
// refuse before it writes anything; the 28 bytes after the blocks are in no
// checksum, so changing them changes nothing.
TEST(Tampering, EveryChangedByteIsRefusedExceptTheTwentyEightAfterTheBlocks) {
  TempDir dir;
  const Tree tree = BuildTree(dir / "in", 20000);
  const std::string program = dir / "setup.sfx";
  ASSERT_EQ(MakeFromFiles(program, tree, SfxSettings{}), 0);
  const std::vector<uint8_t> original = ReadFileBytes(program);
  const size_t marker = MarkerPosition(original);
  const size_t blocks = marker - sfx_trailer::kBlocksBeforeArchive;
  const size_t second = blocks + sfx_trailer::kSecondBlockAt;
  const size_t third = blocks + sfx_trailer::kThirdBlockAt;

  struct Change {
    const char* where;
    size_t at;
    bool refused;
  };
  std::vector<Change> changes = {
      // Bytes of the program that are not loaded when it runs (its section
      // table at the end): a changed instruction might not run to the check.
      {"program end", blocks - 1, true},     {"program section table", blocks - 20, true},
      {"first block start", blocks, true},
      {"first block end", second - 1, true}, {"second block start", second, true},
      {"second block end", third - 1, true}, {"third block start", third, true},
      {"third block end", marker - 29, true}, {"marker", marker, true},
      {"main header", marker + 10, true},    {"first entry header", marker + 25, true},
      {"archive middle", (marker + original.size()) / 2, true},
      {"archive last byte", original.size() - 1, true},
      {"archive third-last byte", original.size() - 3, true},
  };
  // Each byte of the second block that holds a value.
  for (const auto* p : {&sfx_trailer::kEntryCountAt, &sfx_trailer::kImageSizeAt, &sfx_trailer::kChecksumAt,
                        &sfx_trailer::kVersionMarkAt})
    for (int16_t at : p->at) changes.push_back({"value byte", second + sfx_trailer::kSecondBlockSize - 1 - static_cast<size_t>(at), true});
  for (size_t k = 0; k < 28; k++) changes.push_back({"byte after the blocks", marker - 28 + k, false});

  for (const Change& c : changes) {
    SCOPED_TRACE(std::string(c.where) + " at " + std::to_string(c.at));
    std::vector<uint8_t> changed = original;
    changed[c.at] ^= 0x01;
    const std::string copy = dir / "changed.sfx";
    testing_support::WriteFileBytes(copy, changed);
    chmod(copy.c_str(), 0755);
    const std::string out = dir / "out";
    fs::remove_all(out);
    auto run = RunProgram(copy, Quoted(out));
    if (c.refused) {
      EXPECT_NE(run.exitCode, 0) << run.output;
      EXPECT_NE(run.output.find("nothing was extracted"), std::string::npos) << run.output;
      EXPECT_FALSE(fs::exists(out));
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(CompareTrees(tree.root, out), "");
    }
  }
  // A byte more or less changes the image size.
  std::vector<uint8_t> longer = original;
  longer.push_back(0);
  testing_support::WriteFileBytes(dir / "longer.sfx", longer);
  chmod((dir / "longer.sfx").c_str(), 0755);
  auto run = RunProgram(dir / "longer.sfx", "-t");
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_NE(run.output.find("size"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace sfx_test