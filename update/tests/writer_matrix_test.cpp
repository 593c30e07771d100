// Every dictionary, compression type, solid mode and cipher: archives written
// through the exports and extracted by the three independent readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/rar_blocks.h"
#include "testing/writer_settings.h"
#include "update/tests/writer_harness.h"

namespace {

using testing_support::OracleVerify;
using testing_support::TempDir;
using writer_test::BuildCorpus;
using writer_test::ReadEntries;
using writer_test::WriteArchive;
using writer_test::WriteOptions;

using writer_settings::Setting;

class WriterMatrixTest : public ::testing::TestWithParam<Setting> {};

TEST_P(WriterMatrixTest, ReadersExtractEveryFile) {
  const Setting s = GetParam();
  TempDir dir;
  auto corpus = BuildCorpus(dir / "in");
  WriteOptions o;
  o.format = s.format;
  o.dictionaryKb = s.dictionaryKb;
  o.type = s.type;
  o.solid = s.solid ? 1 : 0;
  o.multimedia = s.multimedia ? 1 : 0;
  o.inputPath = dir / "in";
  if (s.encrypted) o.password = "pass word";
  const std::string archive = dir / "out.rar";
  ASSERT_EQ(WriteArchive(archive, corpus.masks, o), s.status);
  if (s.status != 0) {
    EXPECT_FALSE(testing_support::FileExists(archive));
    return;
  }

  auto entries = ReadEntries(archive);
  ASSERT_EQ(entries.size(), corpus.masks.size());
  for (const auto& e : entries) {
    EXPECT_EQ(e.unpVer, 20) << e.name;
    if ((e.flags & 0x00E0) != 0x00E0) {
      EXPECT_EQ(e.flags & 0x00E0, rar_block::DictionaryField(static_cast<uint32_t>(s.dictionaryKb))) << e.name;
    }
    EXPECT_EQ((e.flags & 0x0004) != 0, s.encrypted) << e.name;
    if (e.method == 0x30) {
      EXPECT_EQ(e.packSize, s.encrypted ? (e.unpSize + 15) / 16 * 16 : e.unpSize) << e.name;
      EXPECT_EQ(e.flags & 0x0010, 0) << e.name;
    }
  }
  // Random data never compresses: it must have been stored.
  for (const auto& e : entries) {
    if (e.name == "random.dat") {
      EXPECT_EQ(e.method, 0x30);
    }
  }
  auto verdict = OracleVerify(archive, dir / "in", o.password);
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// RAR 2.0 data at every compressing type but the optimal parser (tested on
// its own), and a setting the writer refuses.
std::vector<Setting> Cases() {
  return writer_settings::Select([](const Setting& s) {
    return s.status != 0 || (s.format == 5 && s.type >= 1 && !writer_settings::IsStrongest(s));
  });
}

INSTANTIATE_TEST_SUITE_P(Settings, WriterMatrixTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Setting>& p) { return writer_settings::Name(p.param); });

}  // namespace
