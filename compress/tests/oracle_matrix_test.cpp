// Whole streams from every match finder, checked byte for byte by the three
// independent readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/tests/compress_harness.h"
#include "testing/writer_settings.h"

namespace {

using compress_harness::Settings;
using testing_support::TempDir;

std::vector<uint8_t> BinaryFile() {
  std::vector<uint8_t> data;
  if (testing_support::FileExists("/usr/bin/ls")) data = testing_support::ReadFileBytes("/usr/bin/ls");
  if (data.size() > 60000) data.resize(60000);
  if (data.empty()) data = testing_support::RandomBytes(30000, 9);
  return data;
}

// Text with long-range repeats, longer than twice the dictionary.
std::vector<uint8_t> LongFile(int32_t dictionaryKb) {
  size_t size = static_cast<size_t>(dictionaryKb) * 2048 + 70000;
  std::vector<uint8_t> text = testing_support::TextBytes(size / 3, 21);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(static_cast<uint8_t>(out.size()));
  }
  out.resize(size);
  return out;
}

std::vector<std::vector<uint8_t>> Files(int32_t dictionaryKb) {
  return {
      {},
      {0x41},
      {0x42, 0x42},
      testing_support::TextBytes(40000, 1),
      BinaryFile(),
      testing_support::RandomBytes(5000, 2),
      testing_support::TextBytes(3000, 1),  // repeats the first text in a chain
      LongFile(dictionaryKb),
      std::vector<uint8_t>(70000, 0x20),
  };
}

class Matrix : public ::testing::TestWithParam<writer_settings::Setting> {};

TEST_P(Matrix, ReadersAgree) {
  const writer_settings::Setting& row = GetParam();
  Settings s{row.dictionaryKb, row.type, row.solid, row.encrypted ? "secret pass" : ""};
  TempDir dir;
  auto files = Files(s.dictionaryKb);
  auto result = compress_harness::CompressFiles(dir, files, s);
  ASSERT_EQ(result.status, 0);
  ASSERT_EQ(result.entries.size(), files.size());
  auto r = test_archive::VerifyWithOracle(dir, result.entries, files, s.solid, s.password);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Tiny files whose coded form is larger than they are, kept compressed so
// that the readers see those streams too.
class TinyFiles : public ::testing::TestWithParam<Settings> {};

TEST_P(TinyFiles, ReadersAgree) {
  Settings s = GetParam();
  s.keepCompressed = true;
  TempDir dir;
  std::vector<std::vector<uint8_t>> files = {{0x41}, {0x42, 0x42}, {0x43, 0x44}, {0x41}};
  auto result = compress_harness::CompressFiles(dir, files, s);
  ASSERT_EQ(result.status, 0);
  for (const auto& e : result.entries) EXPECT_EQ(e.method, 0x33);
  auto r = test_archive::VerifyWithOracle(dir, result.entries, files, s.solid, s.password);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

std::vector<Settings> TinySettings() {
  std::vector<Settings> out;
  for (int32_t kb : {64, 1024})
    for (bool solid : {false, true}) out.push_back(Settings{kb, 1, solid, ""});
  return out;
}

// RAR 2.0 data at every compressing type; with a password the strongest
// setting and the fastest type at three windows.
std::vector<writer_settings::Setting> MatrixRows() {
  return writer_settings::Select([](const writer_settings::Setting& s) {
    if (s.format != 5 || s.type < 1 || s.multimedia || s.status != 0) return false;
    return !s.encrypted || writer_settings::IsStrongest(s) || (s.type == 1 && s.dictionaryKb != 128 && s.dictionaryKb != 512);
  });
}

std::string Name(const ::testing::TestParamInfo<Settings>& info) {
  const Settings& s = info.param;
  return std::to_string(s.dictionaryKb) + "kb_type" + std::to_string(s.type) + (s.solid ? "_solid" : "");
}

INSTANTIATE_TEST_SUITE_P(Plain, TinyFiles, ::testing::ValuesIn(TinySettings()), Name);
INSTANTIATE_TEST_SUITE_P(Settings, Matrix, ::testing::ValuesIn(MatrixRows()),
                         [](const ::testing::TestParamInfo<writer_settings::Setting>& p) {
                           return writer_settings::Name(p.param);
                         });

}  // namespace
