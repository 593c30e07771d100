// Every dictionary, compression type, solid mode and cipher: archives written
// through the exports and extracted by the three independent readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "update/tests/writer_harness.h"

namespace {

using testing_support::OracleVerify;
using testing_support::TempDir;
using writer_test::BuildCorpus;
using writer_test::ReadEntries;
using writer_test::WriteArchive;
using writer_test::WriteOptions;

// dictionary KB, compression type, solid, password
using MatrixCase = std::tuple<int, int, int, bool>;

class WriterMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

uint16_t DictionaryBits(int kb) {
  switch (kb) {
    case 128: return 0x20;
    case 256: return 0x40;
    case 512: return 0x60;
    case 1024: return 0x80;
    default: return 0;
  }
}

TEST_P(WriterMatrixTest, ReadersExtractEveryFile) {
  const auto [dictionary, type, solid, encrypted] = GetParam();
  TempDir dir;
  auto corpus = BuildCorpus(dir / "in");
  WriteOptions o;
  o.dictionaryKb = dictionary;
  o.type = type;
  o.solid = solid;
  o.inputPath = dir / "in";
  if (encrypted) o.password = "pass word";
  const std::string archive = dir / "out.rar";
  ASSERT_EQ(WriteArchive(archive, corpus.masks, o), 0);

  auto entries = ReadEntries(archive);
  ASSERT_EQ(entries.size(), corpus.masks.size());
  for (const auto& e : entries) {
    EXPECT_EQ(e.unpVer, 20) << e.name;
    if ((e.flags & 0x00E0) != 0x00E0) {
      EXPECT_EQ(e.flags & 0x00E0, DictionaryBits(dictionary)) << e.name;
    }
    EXPECT_EQ((e.flags & 0x0004) != 0, encrypted) << e.name;
    if (e.method == 0x30) {
      EXPECT_EQ(e.packSize, encrypted ? (e.unpSize + 15) / 16 * 16 : e.unpSize) << e.name;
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

std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& info) {
  const auto [dictionary, type, solid, encrypted] = info.param;
  char name[64];
  snprintf(name, sizeof name, "d%d_t%d_%s%s", dictionary, type, solid ? "solid" : "plain",
           encrypted ? "_password" : "");
  return name;
}

// Type 4 with the 1024 KB window is the optimal parser, tested on its own.
std::vector<MatrixCase> Cases(bool encrypted) {
  std::vector<MatrixCase> cases;
  for (int dictionary : {64, 128, 256, 512, 1024}) {
    for (int type = 1; type <= 4; type++) {
      if (type == 4 && dictionary == 1024) continue;
      for (int solid : {0, 1}) cases.emplace_back(dictionary, type, solid, encrypted);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllSettings, WriterMatrixTest, ::testing::ValuesIn(Cases(false)), CaseName);
INSTANTIATE_TEST_SUITE_P(Encrypted, WriterMatrixTest, ::testing::ValuesIn(Cases(true)), CaseName);

}  // namespace
