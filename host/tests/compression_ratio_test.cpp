// A guard on how well each setting compresses: a fixed, generated corpus is
// archived with every compression type of both data formats, and each archive
// must stay within the size recorded for it. A change that makes compression
// worse fails here; one that makes it better says so, so that the record can
// be brought down with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "testing/pcm_samples.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;
using testing_support::OracleVerify;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Records of 16 bytes: a counter, a slowly changing field and a few bytes of
// a small alphabet, as in a table dumped from a program.
std::vector<uint8_t> RecordBytes(size_t records) {
  std::vector<uint8_t> out;
  uint32_t state = 12345;
  for (uint32_t i = 0; i < records; i++) {
    const uint32_t fields[2] = {i, (i * 37) ^ (i >> 3)};
    for (uint32_t f : fields)
      for (int b = 0; b < 4; b++) out.push_back(static_cast<uint8_t>(f >> (8 * b)));
    for (int b = 0; b < 8; b++) {
      state = state * 1103515245u + 12345u;
      out.push_back(static_cast<uint8_t>('A' + (state >> 16) % 6));
    }
  }
  return out;
}

// A block of noise that comes again 300 KB later: only a dictionary that
// reaches that far codes the second copy as one match.
std::vector<uint8_t> FarRepeatBytes() {
  std::vector<uint8_t> block = testing_support::RandomBytes(30000, 7);
  std::vector<uint8_t> out = block;
  std::vector<uint8_t> gap = testing_support::TextBytes(300000, 8);
  out.insert(out.end(), gap.begin(), gap.end());
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

void WriteCorpus(const fs::path& dir) {
  WriteFileBytes(dir / "prose.txt", testing_support::TextBytes(200000, 1));
  WriteFileBytes(dir / "records.bin", RecordBytes(8000));
  WriteFileBytes(dir / "noise.bin", testing_support::RandomBytes(20000, 3));
  WriteFileBytes(dir / "far.bin", FarRepeatBytes());
  WriteFileBytes(dir / "sound.wav",
                 testing_support::PcmSamplesOfSize(testing_support::PcmLayout::kStereo16, 120000, 5));
}

struct Setting {
  const char* name;
  const char* options;
  uintmax_t recordedSize;  // the archive's size when the record was taken
};

// Margin over the record: room for a byte here and there, not for a worse coder.
constexpr double kMargin = 1.005;

const Setting kSettings[] = {
    {"rar20_store", "-m0", 828269},
    {"rar20_m1", "-m1", 327149},
    {"rar20_m2", "-m2", 317991},
    {"rar20_m3", "-m3", 308085},
    {"rar20_m4", "-m4", 283799},
    {"rar20_m4_multimedia", "-m4 -M", 244483},
    {"rar20_m3_d64", "-m3 -d 64", 339401},
    {"rar20_m3_d256", "-m3 -d 256", 339565},
    {"rar20_m3_solid", "-m3 -s", 308095},
    {"rar15_m1", "-f 4 -m1", 374104},
    {"rar15_m2", "-f 4 -m2", 362164},
    {"rar15_m3", "-f 4 -m3", 348854},
    {"rar15_m4", "-f 4 -m4", 343704},
    {"rar15_m3_solid", "-f 4 -m3 -s", 349308},
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name << " (" << s.options << ")"; }

class CompressionRatio : public testing::TestWithParam<Setting> {};

TEST_P(CompressionRatio, StaysWithinTheRecordedSize) {
  const Setting& s = GetParam();
  TempDir dir;
  WriteCorpus(dir / "in");
  const std::string archive = dir / "a.rar";
  auto r = RunCommand(testing_support::BinDir() + "/rarfmt a " + s.options + " -C '" + (dir / "in") + "' '" +
                      archive + "' prose.txt records.bin noise.bin far.bin sound.wav </dev/null");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto verdict = OracleVerify(archive, dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;

  const uintmax_t size = fs::file_size(archive);
  EXPECT_LE(size, static_cast<uintmax_t>(static_cast<double>(s.recordedSize) * kMargin))
      << s.name << " compresses worse than recorded: " << size << " bytes, recorded " << s.recordedSize;
  if (size < s.recordedSize * 99 / 100)
    std::printf("note: %s now compresses to %ju bytes, recorded %ju: bring the record down\n", s.name, size,
                s.recordedSize);
}

INSTANTIATE_TEST_SUITE_P(Settings, CompressionRatio, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting>& p) { return std::string(p.param.name); });

}  // namespace
