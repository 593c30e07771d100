// Archives from our writer, at every setting, read back through the plug-in
// and our reading library byte for byte, and checked by the oracle.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compress/tests/rar15_data.h"
#include "interface/status.h"
#include "rarfmt.h"
#include "testing/pcm_samples.h"
#include "testing/test_support.h"
#include "testing/writer_settings.h"
#include "update/tests/writer_harness.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

using writer_settings::Setting;

constexpr char kPassword[] = "secret";

int32_t RARFMT_CALL GivePassword(HostValue host, char* buffer, const char*, int32_t) {
  strcpy(buffer, reinterpret_cast<const char*>(host));
  return 1;
}

// Every file below expected has an identical copy below actual, and nothing more.
void ExpectSameTree(const std::string& expected, const std::string& actual) {
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(expected)) {
    if (!e.is_regular_file()) continue;
    files++;
    std::string relative = fs::relative(e.path(), expected).string();
    std::string copy = actual + "/" + relative;
    ASSERT_TRUE(fs::is_regular_file(copy)) << relative;
    EXPECT_TRUE(testing_support::ReadFileBytes(e.path().string()) == testing_support::ReadFileBytes(copy))
        << relative;
  }
  size_t extracted = 0;
  for (const auto& e : fs::recursive_directory_iterator(actual)) extracted += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(extracted, files);
}

class RoundTrip : public ::testing::TestWithParam<Setting> {
 protected:
  void TearDown() override {
    SetSetSignalProc(0, nullptr);
    DoneArcFile();
  }
};

// Writes the corpus (with sampled sound for the strongest settings, and the
// RAR 1.5 coder's rarer cases for format 4), extracts and tests it through
// the plug-in and our reading library, and hands it to the oracle.
void ExpectRoundTrip(const Setting& s) {
  const std::string label = writer_settings::Name(s);
  const char* password = s.encrypted ? kPassword : nullptr;
  TempDir dir;
  std::string in = dir / "in";
  writer_test::Corpus corpus = writer_test::BuildCorpus(in);
  if (writer_settings::IsStrongest(s)) {
    uint32_t seed = 1;
    for (const auto& pcm : testing_support::PcmFiles())
      writer_test::AddFile(in, "sound/" + pcm.name, testing_support::PcmSamplesOfSize(pcm.layout, 300000, seed++),
                           &corpus);
  }
  if (s.format == 4) {
    writer_test::AddFile(in, "rar15/wide3.bin", rar15_data::WideThreeByteMatches(), &corpus);
    writer_test::AddFile(in, "rar15/far.bin", rar15_data::FarMatches(), &corpus);
    writer_test::AddFile(in, "rar15/literals.bin", rar15_data::LiteralModeRuns(), &corpus);
    fs::create_directories(in + "/rar15/none");
    corpus.masks.push_back("rar15\\none");
  }
  writer_test::WriteOptions options;
  options.format = s.format;
  options.dictionaryKb = s.dictionaryKb;
  options.type = s.type;
  options.solid = s.solid ? 1 : 0;
  options.multimedia = s.multimedia ? 1 : 0;
  options.inputPath = in;
  if (password != nullptr) options.password = password;
  std::string archive = dir / "a.rar";
  ASSERT_EQ(writer_test::WriteArchive(archive, corpus.masks, options), s.status) << label;
  if (s.status != 0) {
    EXPECT_FALSE(testing_support::FileExists(archive)) << label;
    return;
  }

  HostValue host = reinterpret_cast<HostValue>(password);
  std::string out = dir / "out";
  fs::create_directory(out);
  InitArcFile(archive.c_str());
  ASSERT_EQ(GetArchiveStatus(), 0);
  if (password != nullptr) SetSetCryptKeyProc(host, GivePassword);
  DecompExtraFeatures features{};
  features.pathsMode = 2;
  SetDecompExtraFeatures(&features);
  SetOutputPath(out.c_str());
  FileMaskList all;
  InitFileMaskList(&all);
  AppendFileMask("*.*", &all);
  ExtractFileMaskListArc(&all);
  DoneFileMaskList(&all);
  ASSERT_EQ(GetArchiveStatus(), 0) << label;
  ExpectSameTree(in, out);

  if (password != nullptr) SetSetCryptKeyProc(host, GivePassword);
  TestArc();
  EXPECT_EQ(GetArchiveStatus(), 0) << label;
  if (password != nullptr) {
    // No password check is stored: a wrong one shows as a CRC failure.
    static char wrong[] = "not the password";
    SetSetCryptKeyProc(reinterpret_cast<HostValue>(wrong), GivePassword);
    TestArc();
    EXPECT_EQ(GetArchiveStatus(), status::crcError) << label;
  }
  DoneArcFile();

  // 7z reads no RAR 1.5 cipher at all (it answers "unsupported method").
  const bool rar15Cipher = s.format == 4 && s.encrypted;
  auto oracle = testing_support::OracleVerify(archive, in, password != nullptr ? password : "",
                                              rar15Cipher ? "unrar,unar" : "");
  EXPECT_EQ(oracle.exitCode, 0) << oracle.output;
}

TEST_P(RoundTrip, OurReaderAndTheOracleAgreeByteForByte) { ExpectRoundTrip(GetParam()); }

// RAR 1.5 data at every compressing type, solid or not, with and without a
// password; the optimal parser with and without audio blocks, solid or not,
// with and without a password; and a sample of the other RAR 2.0 settings.
std::vector<Setting> Cases() {
  struct Sample {
    int dictionaryKb, type;
    bool solid, encrypted;
  };
  static constexpr Sample kSamples[] = {{1024, 0, false, false}, {1024, 1, false, false}, {64, 2, false, false},
                                        {256, 3, false, false},  {1024, 2, true, false},  {128, 1, true, false},
                                        {512, 2, false, true},   {1024, 3, true, true},   {32, 1, false, false}};
  return writer_settings::Select([](const Setting& s) {
    if (s.format == 4) return s.type >= 1;
    if (writer_settings::IsStrongest(s)) return true;
    for (const Sample& m : kSamples)
      if (s.dictionaryKb == m.dictionaryKb && s.type == m.type && s.solid == m.solid && s.encrypted == m.encrypted &&
          !s.multimedia)
        return true;
    return false;
  });
}

INSTANTIATE_TEST_SUITE_P(Settings, RoundTrip, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Setting>& p) { return writer_settings::Name(p.param); });

}  // namespace
