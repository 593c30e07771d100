// RAR 5 data streams in archives of the RAR 5 block format, read by the
// independent readers and by ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "compress/rar5_stream.h"
#include "common/checksum.h"
#include "format/rar5_headers.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::OracleVerify;
using testing_support::RandomBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

struct Input {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Code-like bytes: calls and jumps to a few routines among common
// instructions, and calls whose targets sit on every edge of the x86
// filter's mapping (the field's offset counts from the entry's start).
std::vector<uint8_t> X86Like(size_t size, uint32_t seed) {
  std::vector<uint8_t> out;
  static const std::vector<std::vector<uint8_t>> kFiller = {
      {0x89, 0x45, 0xF8}, {0x8B, 0x45, 0xFC}, {0x48, 0x83, 0xEC, 0x20}, {0x55}, {0x5D, 0xC3}, {0x31, 0xC0}};
  uint32_t r = seed;
  auto next = [&r]() { return r = r * 1103515245u + 12345u, r >> 8; };
  size_t edges = 0;
  while (out.size() < size) {
    const uint32_t pick = next() % 10;
    if (pick < 3 || pick == 9) {
      const auto field = static_cast<uint32_t>(out.size() + 1);
      const uint32_t target = 0x40000 + (next() % 40) * 0x180;
      uint32_t rel = target - (field + 4);
      if (pick == 9) {
        const uint32_t span = 0x1000000;
        const uint32_t kEdges[] = {0, 0xFFFFFFFFu, span - 1, span, 0xFF000000u, 0x7FFFFFFFu, 0x80000000u,
                                   span - field - 1, span - field, 0u - field - 1, 0u - field};
        rel = kEdges[edges++ % std::size(kEdges)];
      }
      out.push_back(pick == 2 ? 0xE9 : 0xE8);
      for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(rel >> (8 * i)));
    } else {
      const auto& f = kFiller[next() % kFiller.size()];
      out.insert(out.end(), f.begin(), f.end());
    }
  }
  out.resize(size);
  return out;
}

// Shapes that reach every kind of item: literals only, long runs, text,
// near and far repeats (past every distance bonus), and blocks' ends.
std::vector<Input> Inputs() {
  const std::vector<uint8_t> noise = RandomBytes(300000, 7);
  std::vector<uint8_t> records;
  for (uint32_t i = 0; i < 40000; i++) {
    const uint32_t v[3] = {i, i * 7 % 1000, 0x12345678u ^ (i % 13)};
    const auto* b = reinterpret_cast<const uint8_t*>(v);
    records.insert(records.end(), b, b + sizeof v);
  }
  return {
      {"one.bin", {0x41}},
      {"two.bin", {0x41, 0x41}},
      {"text.txt", TextBytes(400000, 3)},
      {"random.bin", RandomBytes(200000, 5)},
      {"zeros.bin", std::vector<uint8_t>(1 << 20, 0)},
      {"far-repeat.bin", Concat({noise, TextBytes(5000, 9), noise})},
      {"records.bin", records},
      {"x86.bin", X86Like(1500000, 21)},
      {"x86-short.bin", X86Like(6000, 22)},
      {"mixed.bin", Concat({TextBytes(70000, 11), RandomBytes(3000, 12), std::vector<uint8_t>(5000, 0xFF),
                            TextBytes(70000, 11)})},
  };
}

// An archive of INPUTS, each coded at LEVEL with the dictionary 128 KB << LOG;
// a solid one codes them as one chain, in pieces of PIECE bytes.
std::vector<uint8_t> BuildArchive(const std::vector<Input>& inputs, int level, unsigned log, bool solid = false,
                                  size_t piece = 0) {
  std::vector<uint8_t> archive;
  AppendRar5Marker(archive);
  AppendRar5MainHeader(archive, solid);
  Rar5Coder chain({uint32_t{0x20000} << log, level});
  bool first = true;
  for (const Input& in : inputs) {
    std::vector<uint8_t> packed;
    if (solid) {
      for (size_t at = 0; at < in.data.size(); at += piece)
        chain.Add(in.data.data() + at, std::min(piece, in.data.size() - at), packed);
      chain.EndEntry(packed);
    } else {
      packed = CodeRar5Stream(in.data.data(), in.data.size(), {uint32_t{0x20000} << log, level});
    }
    Rar5FileRecord f;
    f.name = in.name;
    f.unpackedSize = in.data.size();
    f.packedSize = packed.size();
    f.attributes = 0100644;
    f.mtimeSeconds = 1750000000;
    f.crc = ~CrcUpdate(0xFFFFFFFFu, in.data.data(), in.data.size());
    f.method = static_cast<unsigned>(level);
    f.dictionaryLog = log;
    f.solid = solid && !first;
    first = false;
    AppendRar5FileHeader(archive, f);
    archive.insert(archive.end(), packed.begin(), packed.end());
  }
  AppendRar5EndHeader(archive);
  return archive;
}

// dir/a.rar is tested by our reader and extracted by the three others to
// the bytes of dir/in.
void ExpectEveryReaderGetsItBack(const TempDir& dir, const std::string& what) {
  std::string test = "'";
  test += testing_support::BinDir();
  test += "/rarfmt' t '";
  test += dir / "a.rar";
  test += "'";
  const auto ours = RunCommand(test);
  EXPECT_EQ(ours.exitCode, 0) << what << ours.output;
  const auto oracle = OracleVerify(dir / "a.rar", dir / "in");
  EXPECT_EQ(oracle.exitCode, 0) << what << oracle.output;
}

struct Setting {
  int level;
  unsigned dictionaryLog;
};
void PrintTo(const Setting& c, std::ostream* os) { *os << "level " << c.level << ", dictionary 2^" << c.dictionaryLog; }

class Rar5StreamTest : public testing::TestWithParam<Setting> {};

TEST_P(Rar5StreamTest, EveryReaderGetsTheBytesBack) {
  const Setting s = GetParam();
  TempDir dir;
  fs::create_directory(dir / "in");
  const std::vector<Input> inputs = Inputs();
  size_t total = 0;
  for (const Input& in : inputs) {
    WriteFileBytes(dir / ("in/" + in.name), in.data);
    total += in.data.size();
  }
  const std::vector<uint8_t> archive = BuildArchive(inputs, s.level, s.dictionaryLog);
  WriteFileBytes(dir / "a.rar", archive);
  // The coder compresses: the text, runs, records and repeats shrink well.
  EXPECT_LT(archive.size(), total / 2);

  ExpectEveryReaderGetsItBack(dir, "");
}

// A chain over every input, fed in odd pieces: later files reach back into
// earlier ones, and the window slides past the smaller dictionary.
TEST(Rar5SolidTest, EveryReaderGetsAChainBack) {
  for (unsigned log : {0u, 5u}) {
    TempDir dir;
    fs::create_directory(dir / "in");
    std::vector<Input> inputs = Inputs();
    inputs.push_back({"random-again.bin", inputs[3].data});
    for (const Input& in : inputs) WriteFileBytes(dir / ("in/" + in.name), in.data);
    const std::vector<uint8_t> archive = BuildArchive(inputs, 3, log, true, 77777);
    WriteFileBytes(dir / "a.rar", archive);
    // The repeated noise costs almost nothing within reach of the window.
    if (log == 5) {
      EXPECT_LT(archive.size(), BuildArchive(inputs, 3, log).size() - inputs[3].data.size() * 9 / 10);
    }
    ExpectEveryReaderGetsItBack(dir, "dictionary log " + std::to_string(log) + ": ");
  }
}

// Code-like input gains from the x86 filter.
TEST(Rar5FilterTest, CodeShrinksWithTheX86Filter) {
  const std::vector<uint8_t> code = X86Like(1500000, 23);
  Rar5StreamSettings plain;
  plain.filters = false;
  const size_t filtered = CodeRar5Stream(code.data(), code.size(), {}).size();
  const size_t unfiltered = CodeRar5Stream(code.data(), code.size(), plain).size();
  EXPECT_LT(filtered, unfiltered * 9 / 10) << filtered << " " << unfiltered;
}

std::string SettingName(const testing::TestParamInfo<Setting>& info) {
  return "level" + std::to_string(info.param.level) + "_dictionary" +
         std::to_string(128u << info.param.dictionaryLog) + "k";
}

// Every level at 4 MB; the smallest dictionaries, where the far repeat lies
// beyond reach and the text wraps the window (declared as 512 KB, which one
// reader needs to decode a wrapped window right).
INSTANTIATE_TEST_SUITE_P(Settings, Rar5StreamTest,
                         testing::Values(Setting{1, 5}, Setting{2, 5}, Setting{3, 5}, Setting{4, 5}, Setting{5, 5},
                                         Setting{3, 0}, Setting{2, 1}, Setting{3, 2}),
                         SettingName);

}  // namespace
