// Adding to a solid archive codes only the new files after the old stream:
// the old archive stays byte for byte at the front of the new one, and
// every reader decodes the new entries through the continued chain, at
// every dictionary and level, audio blocks and ciphers included. Where the
// stream cannot be taken up, the add is the full rebuild.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/pcm_samples.h"
#include "update/tests/change_harness.h"

namespace {

namespace fs = std::filesystem;
using change_test::AddFiles;
using change_test::ChangeOptions;
using change_test::TestWithOurReader;
using testing_support::OracleVerify;
using testing_support::RandomBytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

struct AppendCase {
  int format;
  int dictionaryKb;
  int type;
  int multimedia;
  const char* password;
};
void PrintTo(const AppendCase& c, std::ostream* os) {
  *os << "format " << c.format << ", " << c.dictionaryKb << " KB, type " << c.type << (c.multimedia ? ", audio" : "")
      << (c.password[0] != '\0' ? ", password" : "");
}
std::string Name(const ::testing::TestParamInfo<AppendCase>& info) {
  const AppendCase& c = info.param;
  return "rar" + std::string(c.format == 4 ? "15" : "20") + "_d" + std::to_string(c.dictionaryKb) + "_m" +
         std::to_string(c.type) + (c.multimedia ? "_audio" : "") + (c.password[0] != '\0' ? "_password" : "");
}

bool StartsWith(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& front) {
  return whole.size() > front.size() && std::equal(front.begin(), front.end(), whole.begin());
}

// The cipher of RAR 1.5 data is one that 7-Zip does not read.
std::string EnginesFor(const AppendCase& c) { return c.format == 4 && c.password[0] != '\0' ? "unrar,unar" : ""; }

class SolidAppendTest : public ::testing::TestWithParam<AppendCase> {};

TEST_P(SolidAppendTest, NewFilesContinueTheStream) {
  const AppendCase c = GetParam();
  TempDir dir;
  const std::string in = dir / "in";
  WriteFileBytes(in + "/a.txt", TextBytes(300000, 1));
  WriteFileBytes(in + "/b.wav", testing_support::PcmSamples(testing_support::PcmLayout::kStereo16, 40000, 2));
  const std::string archive = dir / "s.rar";
  writer_test::WriteOptions w;
  w.format = c.format;
  w.dictionaryKb = c.dictionaryKb;
  w.type = c.type;
  w.multimedia = c.multimedia;
  w.solid = 1;
  w.password = c.password;
  w.inputPath = in;
  ASSERT_EQ(writer_test::WriteArchive(archive, {"a.txt", "b.wav"}, w), 0);
  // The first add continues the stream. In RAR 2.0 data the second does too
  // and brings a file that does not compress: stored, it ends the chain,
  // and the third starts a new one. In RAR 1.5 data a file stored after the
  // stream (the 9 bytes, or the random ones) makes the later adds rebuilds.
  const std::vector<std::vector<std::string>> adds = {{"d.txt", "e.wav", "f.txt"}, {"g.txt", "c.bin"}, {"h.txt"}};
  WriteFileBytes(in + "/c.bin", RandomBytes(3000, 3));
  WriteFileBytes(in + "/h.txt", TextBytes(7000, 8));
  WriteFileBytes(in + "/d.txt", TextBytes(120000, 1));  // much of it in the window already
  WriteFileBytes(in + "/e.wav", testing_support::PcmSamples(testing_support::PcmLayout::kMono16, 30000, 4));
  WriteFileBytes(in + "/f.txt", TextBytes(9, 5));
  WriteFileBytes(in + "/g.txt", TextBytes(50000, 6));
  ChangeOptions o;
  o.format = c.format;
  o.type = -1;
  o.dictionaryKb = 0;
  o.inputPath = in;
  o.cryptKey = change_test::GivePassword;
  o.host = reinterpret_cast<HostValue>(c.password);
  for (size_t step = 0; step < adds.size(); step++) {
    const std::vector<uint8_t> before = ReadFileBytes(archive);
    ASSERT_EQ(AddFiles(archive, adds[step], o), 0) << "add " << step;
    if (step == 0 || c.format == 5) {
      EXPECT_TRUE(StartsWith(ReadFileBytes(archive), before)) << "add " << step;
    }
    EXPECT_EQ(TestWithOurReader(archive, c.password), 0) << "add " << step;
  }
  const auto verdict = OracleVerify(archive, in, c.password, EnginesFor(c));
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// Every RAR 2.0 dictionary with each of its finders, the optimal parser
// with and without audio blocks, RAR 1.5 at each level, both ciphers.
INSTANTIATE_TEST_SUITE_P(Settings, SolidAppendTest,
                         ::testing::Values(AppendCase{5, 64, 1, 0, ""}, AppendCase{5, 128, 2, 0, ""},
                                           AppendCase{5, 256, 3, 0, ""}, AppendCase{5, 512, 4, 0, ""},
                                           AppendCase{5, 1024, 2, 0, ""}, AppendCase{5, 1024, 4, 0, ""},
                                           AppendCase{5, 1024, 4, 1, ""}, AppendCase{5, 1024, 3, 0, "secret"},
                                           AppendCase{5, 1024, 4, 1, "secret"}, AppendCase{4, 64, 1, 0, ""},
                                           AppendCase{4, 64, 3, 0, ""}, AppendCase{4, 64, 4, 0, "secret"}),
                         Name);

// A link entry whose target lies outside would be refused by an extraction,
// not by the check of the old entries: the stream is continued all the same.
TEST(SolidAppend, ALinkThatPointsOutsideStaysAsItIs) {
  TempDir dir;
  const std::string in = dir / "in";
  WriteFileBytes(in + "/a.txt", TextBytes(100000, 1));
  fs::create_symlink("/etc/hostname", in + "/abs");
  WriteFileBytes(in + "/z.txt", TextBytes(50000, 2));
  const std::string archive = dir / "s.rar";
  writer_test::WriteOptions w;
  w.solid = 1;
  w.type = 3;
  w.inputPath = in;
  ASSERT_EQ(writer_test::WriteArchive(archive, {"a.txt", "abs", "z.txt"}, w), 0);
  const std::vector<uint8_t> before = ReadFileBytes(archive);
  WriteFileBytes(in + "/n.txt", TextBytes(20000, 3));
  ChangeOptions o;
  o.type = -1;
  o.dictionaryKb = 0;
  o.inputPath = in;
  ASSERT_EQ(AddFiles(archive, {"n.txt"}, o), 0);
  EXPECT_TRUE(StartsWith(ReadFileBytes(archive), before));
  const auto entries = writer_test::ReadEntries(archive);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().name, "n.txt");
}

struct FallbackCase {
  const char* what;
  int format;
  bool fullRebuild;
  bool replaceEntry;
  bool directory;
  const char* password;
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.what; }

class SolidFallbackTest : public ::testing::TestWithParam<FallbackCase> {};

// A rebuild sorts old and new entries together, and every engine still
// reads the whole archive.
TEST_P(SolidFallbackTest, RebuildsWhereTheStreamCannotGoOn) {
  const FallbackCase c = GetParam();
  TempDir dir;
  const std::string in = dir / "in";
  WriteFileBytes(in + "/a.txt", TextBytes(100000, 1));
  WriteFileBytes(in + "/sub/b.txt", TextBytes(60000, 2));
  const std::string archive = dir / "s.rar";
  writer_test::WriteOptions w;
  w.format = c.format;
  w.solid = 1;
  w.type = 3;
  w.password = c.password;
  w.inputPath = in;
  ASSERT_EQ(writer_test::WriteArchive(archive, c.directory ? std::vector<std::string>{"a.txt", "sub/b.txt", "sub"}
                                                          : std::vector<std::string>{"a.txt", "sub/b.txt"},
                                      w),
            0);
  if (c.replaceEntry) WriteFileBytes(in + "/a.txt", TextBytes(90000, 7));
  // First in solid order: a rebuild puts it in front, an append last.
  WriteFileBytes(in + "/0.txt", TextBytes(20000, 3));
  ChangeOptions o;
  o.format = c.format;
  o.type = -1;
  o.dictionaryKb = 0;
  o.inputPath = in;
  o.fullRebuild = c.fullRebuild;
  o.cryptKey = change_test::GivePassword;
  o.host = reinterpret_cast<HostValue>(c.password);
  ASSERT_EQ(AddFiles(archive, c.replaceEntry ? std::vector<std::string>{"a.txt", "0.txt"}
                                             : std::vector<std::string>{"0.txt"},
                     o),
            0);
  const auto entries = writer_test::ReadEntries(archive);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().name, "0.txt");
  EXPECT_EQ(TestWithOurReader(archive, c.password), 0);
  const auto verdict = OracleVerify(archive, in, c.password, c.format == 4 && c.password[0] != '\0' ? "unrar,unar" : "");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolidFallbackTest,
    ::testing::Values(FallbackCase{"asked for", 5, true, false, false, ""},
                      FallbackCase{"a new file replaces an entry", 5, false, true, false, ""},
                      FallbackCase{"RAR 1.5, enciphered, a directory after the stream", 4, false, false, true, "pw"}),
    [](const ::testing::TestParamInfo<FallbackCase>& row) {
      return std::string(row.param.fullRebuild ? "asked" : row.param.replaceEntry ? "replaced" : "rar15_cipher_dir");
    });

}  // namespace
