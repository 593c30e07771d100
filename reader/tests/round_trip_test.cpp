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
#include "update/tests/writer_harness.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

struct Setting {
  const char* label;
  int format;
  int dictionaryKb;
  int type;
  int solid;
  const char* password;
  int multimedia = 0;
  bool sound = false;  // sampled sound beside the writer's corpus
};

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

// Writes the corpus (with the RAR 1.5 coder's rarer cases for format 4),
// extracts and tests it through the plug-in and our reading library, and
// hands it to the oracle.
void ExpectRoundTrip(const Setting& s) {
  TempDir dir;
  std::string in = dir / "in";
  writer_test::Corpus corpus = writer_test::BuildCorpus(in);
  if (s.sound) {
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
  options.solid = s.solid;
  options.multimedia = s.multimedia;
  options.inputPath = in;
  if (s.password != nullptr) options.password = s.password;
  std::string archive = dir / "a.rar";
  int written = writer_test::WriteArchive(archive, corpus.masks, options);
  if (written == status::notSupported) GTEST_SKIP() << "the writer does not offer " << s.label << " yet";
  ASSERT_EQ(written, 0) << s.label;

  HostValue password = reinterpret_cast<HostValue>(s.password);
  std::string out = dir / "out";
  fs::create_directory(out);
  InitArcFile(archive.c_str());
  ASSERT_EQ(GetArchiveStatus(), 0);
  if (s.password != nullptr) SetSetCryptKeyProc(password, GivePassword);
  DecompExtraFeatures features{};
  features.pathsMode = 2;
  SetDecompExtraFeatures(&features);
  SetOutputPath(out.c_str());
  FileMaskList all;
  InitFileMaskList(&all);
  AppendFileMask("*.*", &all);
  ExtractFileMaskListArc(&all);
  DoneFileMaskList(&all);
  ASSERT_EQ(GetArchiveStatus(), 0) << s.label;
  ExpectSameTree(in, out);

  if (s.password != nullptr) SetSetCryptKeyProc(password, GivePassword);
  TestArc();
  EXPECT_EQ(GetArchiveStatus(), 0) << s.label;
  if (s.password != nullptr) {
    // No password check is stored: a wrong one shows as a CRC failure.
    static char wrong[] = "not the password";
    SetSetCryptKeyProc(reinterpret_cast<HostValue>(wrong), GivePassword);
    TestArc();
    EXPECT_EQ(GetArchiveStatus(), status::crcError) << s.label;
  }
  DoneArcFile();

  // 7z reads no RAR 1.5 cipher at all (it answers "unsupported method").
  const bool rar15Cipher = s.format == 4 && s.password != nullptr;
  auto oracle = testing_support::OracleVerify(archive, in, s.password != nullptr ? s.password : "",
                                              rar15Cipher ? "unrar,unar" : "");
  EXPECT_EQ(oracle.exitCode, 0) << oracle.output;
}

TEST_P(RoundTrip, OurReaderAndTheOracleAgreeByteForByte) { ExpectRoundTrip(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Settings, RoundTrip,
    ::testing::Values(Setting{"rar20_store", 5, 1024, 0, 0, nullptr}, Setting{"rar20_fast", 5, 1024, 1, 0, nullptr},
                      Setting{"rar20_type2_64k", 5, 64, 2, 0, nullptr},
                      Setting{"rar20_type3_256k", 5, 256, 3, 0, nullptr},
                      Setting{"rar20_best", 5, 1024, 4, 0, nullptr, 0, true},
                      Setting{"rar20_best_solid", 5, 1024, 4, 1, nullptr, 0, true},
                      Setting{"rar20_best_multimedia", 5, 1024, 4, 0, nullptr, 1, true},
                      Setting{"rar20_best_multimedia_solid", 5, 1024, 4, 1, nullptr, 1, true},
                      Setting{"rar20_best_password", 5, 1024, 4, 0, "secret", 0, true},
                      Setting{"rar20_best_solid_password", 5, 1024, 4, 1, "secret", 0, true},
                      Setting{"rar20_best_multimedia_password", 5, 1024, 4, 0, "secret", 1, true},
                      Setting{"rar20_best_multimedia_solid_password", 5, 1024, 4, 1, "secret", 1, true},
                      Setting{"rar20_solid", 5, 1024, 2, 1, nullptr},
                      Setting{"rar20_solid_128k", 5, 128, 1, 1, nullptr},
                      Setting{"rar20_password", 5, 512, 2, 0, "secret"},
                      Setting{"rar20_solid_password", 5, 1024, 3, 1, "secret"},
                      Setting{"rar15", 4, 64, 2, 0, nullptr}, Setting{"rar15_solid", 4, 64, 2, 1, nullptr},
                      Setting{"rar15_password", 4, 64, 1, 0, "secret"}),
    [](const ::testing::TestParamInfo<Setting>& p) { return std::string(p.param.label); });

// RAR 1.5 data at every compression type, solid or not, with and without a
// password (the dictionary setting does not apply to it).
std::vector<Setting> Rar15Matrix() {
  static const char* const kLabels[] = {"t1", "t1_solid", "t1_password", "t1_solid_password",
                                        "t2", "t2_solid", "t2_password", "t2_solid_password",
                                        "t3", "t3_solid", "t3_password", "t3_solid_password",
                                        "t4", "t4_solid", "t4_password", "t4_solid_password"};
  std::vector<Setting> out;
  for (int type = 1; type <= 4; type++)
    for (int variant = 0; variant < 4; variant++)
      out.push_back(Setting{kLabels[(type - 1) * 4 + variant], 4, 1024, type, variant & 1,
                            (variant & 2) != 0 ? "pass word" : nullptr});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Rar15, RoundTrip, ::testing::ValuesIn(Rar15Matrix()),
                         [](const ::testing::TestParamInfo<Setting>& p) { return std::string(p.param.label); });

}  // namespace
