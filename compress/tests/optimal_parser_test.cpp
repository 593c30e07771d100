// The strongest setting: the optimal parser's streams read back block by
// block. Sampled sound gets audio blocks when the multimedia option allows
// them, with as many channels as its layout has byte streams; text never
// does; and no match the format cannot code is chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compress/tests/compress_harness.h"
#include "compress/tests/rar20_block_walker.h"
#include "format/host_encoder.h"
#include "interface/status.h"
#include "testing/pcm_samples.h"
#include "testing/test_context.h"

namespace {

using compress_harness::Settings;
using testing_support::TempDir;

struct NamedFile {
  std::string name;
  std::vector<uint8_t> data;
  bool sound;
  // Left at 0 by files that are not sound, and by the size comparison, which never reads it.
  char channels = 0;  // the channel count its audio blocks should mostly use
};

// Bytes dealt round the channels of the sample layout: 16-bit stereo has four
// byte streams, 16-bit mono two, 8-bit mono one.
char ChannelsOf(testing_support::PcmLayout layout) {
  return layout == testing_support::PcmLayout::kStereo16 ? '4' : layout == testing_support::PcmLayout::kMono16 ? '2' : '1';
}

std::vector<NamedFile> SoundAndText() {
  std::vector<NamedFile> files;
  // The seed moves on with each file, so files of one layout do not share a seed.
  uint32_t seed = 1;
  for (const auto& pcm : testing_support::PcmFiles())
    files.push_back(
        {pcm.name, testing_support::PcmSamplesOfSize(pcm.layout, 240000, seed++), true, ChannelsOf(pcm.layout)});
  files.push_back({"text.txt", testing_support::TextBytes(300000, 4), false});
  std::vector<uint8_t> program;
  // Without this program, or if it reads back empty, 40000 random bytes take its place, so the
  // list has the same length on every system.
  if (testing_support::FileExists("/usr/bin/ls")) program = testing_support::ReadFileBytes("/usr/bin/ls");
  if (program.empty()) program = testing_support::RandomBytes(40000, 5);
  files.push_back({"program", program, false});
  return files;
}

struct Walked {
  // An entry that is stored or empty gets an empty string, which keeps the indexes in step with
  // the input files.
  std::vector<std::string> kinds;  // one letter per block, per entry
  std::vector<rar20_walk::Match> matches;
  size_t packedBytes = 0;
  bool ok = true;
};

// Compresses the files as one run and walks every compressed entry.
Walked CompressAndWalk(const TempDir& dir, const std::vector<NamedFile>& files, const Settings& s) {
  std::vector<std::vector<uint8_t>> data;
  for (const auto& f : files) data.push_back(f.data);
  auto result = compress_harness::CompressFiles(dir, data, s);
  Walked w;
  EXPECT_EQ(result.status, 0);
  // The function returns a value, so it cannot use the ASSERT macros, which return void. It clears
  // ok instead, and callers must check that before they index kinds.
  if (result.status != 0 || result.entries.size() != files.size()) {
    w.ok = false;
    return w;
  }
  // One walker serves the whole run, so what it learnt from one entry is still there for the next
  // in a solid chain. Only kinds is cleared between entries.
  rar20_walk::Walker walker;
  for (const auto& e : result.entries) {
    w.packedBytes += e.packed.size();
    walker.kinds.clear();
    if (e.method != 0x30 && e.unpackedSize > 0) {
      EXPECT_TRUE(walker.Walk(e.packed, e.unpackedSize, (e.flags & 0x10) == 0)) << e.name;
    }
    w.kinds.emplace_back(walker.kinds.begin(), walker.kinds.end());
  }
  w.matches = walker.matches;
  // The walk looks at blocks and matches; this second check compares the entries with the original
  // data.
  auto r = test_archive::VerifyWithOracle(dir, result.entries, data, s.solid, s.password);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return w;
}

struct Case {
  bool solid;
  int32_t multimedia;
};
// GoogleTest finds this by argument-dependent lookup and prints the case with it in failure
// messages, so it must stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) {
  *os << (c.solid ? "solid" : "not solid") << ", multimedia " << c.multimedia;
}

class StrongestSetting : public ::testing::TestWithParam<Case> {};

TEST_P(StrongestSetting, AudioBlocksOnlyForSoundAndOnlyWithMultimedia) {
  const Case c = GetParam();
  TempDir dir;
  const auto files = SoundAndText();
  Settings s{1024, 4, c.solid, ""};
  s.multimedia = c.multimedia;
  Walked w = CompressAndWalk(dir, files, s);
  ASSERT_TRUE(w.ok);
  for (size_t i = 0; i < files.size(); i++) {
    const std::string& kinds = w.kinds[i];
    // An empty string here would also make the kinds[0] check below read past the blocks, so the
    // test stops.
    ASSERT_FALSE(kinds.empty()) << files[i].name << " was stored";
    // Every letter other than L counts as an audio block.
    const size_t audio = kinds.size() - static_cast<size_t>(std::count(kinds.begin(), kinds.end(), 'L'));
    if (files[i].sound && c.multimedia == 1) {
      EXPECT_GT(audio, 0u) << files[i].name << ": " << kinds;
      const size_t fitting = static_cast<size_t>(std::count(kinds.begin(), kinds.end(), files[i].channels));
      // More than half of the audio blocks must have the expected channel count: 4 fitting out of
      // 7 pass (8 > 7), 4 out of 8 do not (8 > 8).
      EXPECT_GT(fitting * 2, audio) << files[i].name << ": " << kinds;
    } else {
      EXPECT_EQ(audio, 0u) << files[i].name << ": " << kinds;
    }
    // The first block of a chain is never an audio block.
    if (i == 0 || !c.solid) {
      EXPECT_EQ(kinds[0], 'L') << files[i].name;
    }
  }
}

TEST_P(StrongestSetting, NoMatchTheFormatCannotCode) {
  const Case c = GetParam();
  TempDir dir;
  std::vector<NamedFile> files = SoundAndText();
  // Short repeats at every distance, the kind that tempts length 2 to 4.
  std::vector<uint8_t> pairs;
  // Each turn adds a letter that repeats every 8 turns and the top byte of a multiplicative hash
  // of i. The data starts 'a' 0x00 'b' 0x9E 'c' 0x3C and reaches 600000 bytes after 300000 turns.
  for (uint32_t i = 0; pairs.size() < 600000; i++) {
    pairs.push_back(static_cast<uint8_t>("abcdefgh"[i % 8]));
    pairs.push_back(static_cast<uint8_t>((i * 2654435761u) >> 24));
  }
  files.push_back({"pairs.bin", pairs, false});
  Settings s{1024, 4, c.solid, ""};
  s.multimedia = c.multimedia;
  Walked w = CompressAndWalk(dir, files, s);
  ASSERT_TRUE(w.ok);
  ASSERT_GT(w.matches.size(), 1000u);
  size_t shortOnes = 0;
  for (const auto& m : w.matches) {
    // 1 << 20 is the 1024 KB dictionary in bytes; matches of 5 bytes and more have no other bound
    // here.
    EXPECT_LT(m.distance, 1u << 20);
    if (m.length == 2) {
      // The bounds are strict: length 2 may reach back 254 at most, length 3 8190 and length 4
      // 262142.
      EXPECT_LT(m.distance, 255u);
    } else if (m.length == 3) {
      EXPECT_LT(m.distance, 8191u);
    } else if (m.length == 4) {
      EXPECT_LT(m.distance, 262143u);
    }
    if (m.length <= 4) shortOnes++;
  }
  // Without a short match the three length checks above would pass without having tested anything.
  EXPECT_GT(shortOnes, 0u);
}

TEST(StrongestSetting, MultimediaMakesSoundSmaller) {
  std::vector<NamedFile> sound;
  uint32_t seed = 7;
  for (const auto& pcm : testing_support::PcmFiles())
    sound.push_back({pcm.name, testing_support::PcmSamplesOfSize(pcm.layout, 240000, seed++), true});
  // Indexed by the multimedia value itself, so the loop may only run over 0 and 1.
  size_t packed[2] = {};
  for (int32_t multimedia : {0, 1}) {
    TempDir dir;
    Settings s{1024, 4, true, ""};
    s.multimedia = multimedia;
    Walked w = CompressAndWalk(dir, sound, s);
    ASSERT_TRUE(w.ok);
    packed[multimedia] = w.packedBytes;
  }
  EXPECT_LT(packed[1], packed[0]);
}

// Once a failure stands the parse reads no more input and nothing reaches
// the archive.
TEST(StrongestSetting, FailedParseReadsNoMoreInput) {
  TempDir dir;
  ArchiveContext context = testing_support::FreshContext();
  context.compression = CompressionSettings{5, 1024, 1, 4, 0, 0, 0, {}, 0, 0, 0, 0};
  const std::string in = dir / "in.bin";
  const std::string out = dir / "out.bin";
  testing_support::WriteFileBytes(in, testing_support::TextBytes(5u << 20, 3));
  context.archiveHandle = FileOpen(out.c_str(), "wb");
  context.inputHandle = FileOpen(in.c_str(), "rb");
  ASSERT_TRUE(BeginCompressor(context));
  Encoder& enc = *HostEncoder(context);
  enc.entry = HostEntryCoding(context);
  ResetEntryOutput(enc);
  BeginFirstFile(enc);
  ResetBlockEncoder(enc);
  ResetBitWriter(enc);
  enc.out.unpackedSize = 5 << 20;
  const int32_t firstRead = FileTell(context.inputHandle);
  // The first fill must take some of the 5 MB but not all of it. Otherwise an unchanged file
  // position at the end would prove nothing, as no input would be left to read.
  EXPECT_GT(firstRead, 1 << 20);
  EXPECT_LT(firstRead, 5 << 20);
  // The failure is set after the first fill and before the parse, so CompressFile starts with a
  // full window and a status that already forbids going on.
  SetStatus(context, status::cancelled);
  CompressFile(enc);
  FinishBlocks(enc);
  EXPECT_EQ(FileTell(context.inputHandle), firstRead);
  EXPECT_LE(enc.out.consumedBytes, firstRead);
  EndCompressor(context);
  // Closing down must keep the first failure and not replace it with a status of its own.
  EXPECT_EQ(context.archiveStatus, status::cancelled);
  FileClose(context.inputHandle);
  FileClose(context.archiveHandle);
  EXPECT_TRUE(testing_support::ReadFileBytes(out).empty());
}

// The prefix puts these cases in the suite Runs/StrongestSetting. The plain TEST cases above use
// the bare name with another fixture class, and GoogleTest does not allow two fixture classes in
// one suite.
INSTANTIATE_TEST_SUITE_P(Runs, StrongestSetting,
                         ::testing::Values(Case{false, 0}, Case{false, 1}, Case{true, 0}, Case{true, 1}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           // Names within a suite must be unique: the second case, for example,
                           // becomes separate_multimedia.
                           return std::string(p.param.solid ? "solid" : "separate") +
                                  (p.param.multimedia ? "_multimedia" : "");
                         });

}  // namespace
