// The end of every RAR 2.0 stream leaves room for readers that look a code up
// by fetching as many bits as the longest code of its table: every look-up of
// each entry lies inside the packed data. Small files of every shape, at
// every compressing type, plain and solid, LZ and audio blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compress/tests/compress_harness.h"
#include "compress/tests/rar20_block_walker.h"
#include "testing/pcm_samples.h"

namespace {

using compress_harness::Settings;
using testing_support::TempDir;

// Fixed-size records of small counters and signed values, as a program's
// data file holds them.
std::vector<uint8_t> Records(size_t size, uint32_t seed) {
  std::vector<uint8_t> out;
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const uint32_t id = (x >> 8) % 1000, count = (x >> 20) % 50;
    const uint8_t record[8] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0,
                               static_cast<uint8_t>(count), 0, static_cast<uint8_t>(x >> 3), 0xFF};
    out.insert(out.end(), record, record + 8);
  }
  out.resize(size);
  return out;
}

std::vector<std::vector<uint8_t>> SmallFiles() {
  std::vector<std::vector<uint8_t>> files;
  for (uint32_t i = 0; i < 120; i++) {
    const size_t size = 1000 + (i * 7919) % 3100;
    switch (i % 4) {
      case 0: files.push_back(Records(size, i)); break;
      case 1: files.push_back(testing_support::TextBytes(size, i)); break;
      case 2: {
        // Few distinct bytes: short codes, long runs of them.
        std::vector<uint8_t> low = testing_support::RandomBytes(size, i);
        for (uint8_t& b : low) b &= 0x03;
        files.push_back(low);
        break;
      }
      default: files.push_back(std::vector<uint8_t>(1 + i % 37, static_cast<uint8_t>('a' + i % 26))); break;
    }
  }
  files.push_back(testing_support::ReadFileBytes(testing_support::FixturePath("interop/rar20-unar-short-read.bin")));
  return files;
}

// Two files of a solid chain: in the second a look-up before the last (the
// main code of a repeated-distance match, whose length table has a single
// code) reaches furthest.
std::vector<std::vector<uint8_t>> LookupChain() {
  return {testing_support::ReadFileBytes(testing_support::FixturePath("interop/rar20-lookup-chain-1.bin")),
          testing_support::ReadFileBytes(testing_support::FixturePath("interop/rar20-lookup-chain-2.bin"))};
}

struct Case {
  const char* name;
  Settings settings;
  std::vector<std::vector<uint8_t>> (*files)();
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<std::vector<uint8_t>> Sound() {
  std::vector<std::vector<uint8_t>> files;
  for (uint32_t i = 0; i < 12; i++)
    files.push_back(testing_support::PcmSamples(i % 2 ? testing_support::PcmLayout::kMono8 : testing_support::PcmLayout::kStereo16,
                                                500 + 211 * i, i));
  return files;
}

class StreamEnd : public ::testing::TestWithParam<Case> {};

TEST_P(StreamEnd, EveryLookUpFitsInTheData) {
  const Case& c = GetParam();
  TempDir dir;
  const auto files = c.files();
  Settings s = c.settings;
  s.keepCompressed = true;
  auto result = compress_harness::CompressFiles(dir, files, s);
  ASSERT_EQ(result.status, 0);
  ASSERT_EQ(result.entries.size(), files.size());
  rar20_walk::Walker walker;
  int audio = 0;
  for (size_t i = 0; i < files.size(); i++) {
    const auto& e = result.entries[i];
    const bool chainStart = (e.flags & 0x10) == 0;
    ASSERT_TRUE(walker.Walk(e.packed, files[i].size(), chainStart)) << i;
    EXPECT_LE(walker.lookUpEnd, e.packed.size() * 8) << "file " << i;
  }
  for (char k : walker.kinds) audio += k != 'L';
  if (s.multimedia) {
    EXPECT_GT(audio, 0);
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  static const char* names[] = {"t1", "t2", "t3", "t1_d64", "t1_solid", "t2_solid", "t3_solid", "t4_solid"};
  const Settings settings[] = {{1024, 1, false, "", false, 0}, {1024, 2, false, "", false, 0}, {1024, 3, false, "", false, 0},
                               {64, 1, false, "", false, 0},   {1024, 1, true, "", false, 0},  {1024, 2, true, "", false, 0},
                               {1024, 3, true, "", false, 0},  {1024, 4, true, "", false, 0}};
  for (size_t i = 0; i < 8; i++) cases.push_back({names[i], settings[i], SmallFiles});
  cases.push_back({"t4_solid_multimedia", {1024, 4, true, "", false, 1}, Sound});
  cases.push_back({"t1_d128_solid_chain", {128, 1, true, "", false, 0}, LookupChain});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Settings, StreamEnd, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
