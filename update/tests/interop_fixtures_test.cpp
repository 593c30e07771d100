// Inputs whose archives an independent reader once refused (see
// testing/fixtures/README.md), written through the exports at every setting of
// their format and extracted by the three independent readers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "testing/writer_settings.h"
#include "update/tests/writer_harness.h"

namespace {

using testing_support::OracleVerify;
using testing_support::TempDir;
using writer_settings::Setting;
using writer_test::WriteArchive;
using writer_test::WriteOptions;

struct Case {
  Setting setting;
  std::vector<std::string> fixtures;  // files of one chain, in order
  bool third;                          // and the first one's first third after them
};

void PrintTo(const Case& c, std::ostream* os) { *os << writer_settings::Name(c.setting) << " " << c.fixtures[0]; }

class InteropFixtures : public ::testing::TestWithParam<Case> {};

TEST_P(InteropFixtures, EveryReaderExtractsIt) {
  const Case& c = GetParam();
  const Setting& s = c.setting;
  TempDir dir;
  std::vector<std::string> masks;
  for (size_t i = 0; i < c.fixtures.size(); i++) {
    const auto data = testing_support::ReadFileBytes(testing_support::FixturePath("interop/" + c.fixtures[i]));
    ASSERT_FALSE(data.empty()) << c.fixtures[i];
    masks.push_back(std::string(1, static_cast<char>('a' + i)) + ".bin");
    testing_support::WriteFileBytes(dir / ("in/" + masks.back()), data);
    // A further file continues a solid chain; its stream ends under other state.
    if (c.third && i == 0) {
      masks.push_back("z.bin");
      testing_support::WriteFileBytes(dir / "in/z.bin", std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(data.size() / 3)));
    }
  }
  WriteOptions o;
  o.format = s.format;
  o.dictionaryKb = s.dictionaryKb;
  o.type = s.type;
  o.solid = s.solid ? 1 : 0;
  o.multimedia = s.multimedia ? 1 : 0;
  o.inputPath = dir / "in";
  if (s.encrypted) o.password = "pass word";
  const std::string archive = dir / "out.rar";
  ASSERT_EQ(WriteArchive(archive, masks, o), 0);
  // 7z reads no RAR 1.5 cipher.
  const std::string engines = s.format == 4 && s.encrypted ? "unrar,unar" : "";
  auto verdict = OracleVerify(archive, dir / "in", o.password, engines);
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Setting& s : writer_settings::All()) {
    if (s.status != 0 || s.type == 0) continue;
    if (s.format == 4) {
      cases.push_back({s, {"rar15-unar-diverges.bin"}, true});
    } else {
      cases.push_back({s, {"rar20-unar-short-read.bin"}, true});
      cases.push_back({s, {"rar20-lookup-chain-1.bin", "rar20-lookup-chain-2.bin"}, false});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Settings, InteropFixtures, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return writer_settings::Name(p.param.setting) + (p.param.fixtures.size() > 1 ? "_chain" : "");
                         });

}  // namespace
