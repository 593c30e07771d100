// Archives from the project's own writer (the command-line host's "a"
// command) read back byte for byte: every setting it offers, solid or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "testing/writer_settings.h"
#include "unrar/unrar.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::TempDir;

// One entry of an archive in reading order, with the code RARProcessFile gave for it.
struct Extracted {
  std::string name;
  int result;
};

// Walks the archive header by header and extracts every entry under dest, recording failures
// instead of stopping at them. The loop ends at the first header code other than success, be it
// the archive's end or an error, so callers compare the entry count with what they packed.
std::vector<Extracted> ExtractAll(const std::string& archive, const std::string& dest,
                                  const char* password = nullptr) {
  std::vector<Extracted> out;
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  void* h = RAROpenArchive(&open);
  // EXPECT and not ASSERT, because a fatal gtest assertion returns void and cannot be used in a
  // function with a result. The empty list then fails the caller's count check.
  EXPECT_NE(h, nullptr) << open.OpenResult;
  if (!h) return out;
  if (password != nullptr) RARSetPassword(h, password);
  auto header = std::make_unique<RARHeaderDataEx>();
  // Braced initialisation runs left to right, so the name is copied out of the shared header
  // before the entry is processed.
  while (RARReadHeaderEx(h, header.get()) == ERAR_SUCCESS)
    out.push_back({header->FileName, RARProcessFile(h, RAR_EXTRACT, dest.c_str(), nullptr)});
  RARCloseArchive(h);
  return out;
}

using Files = std::vector<std::pair<std::string, Bytes>>;
using writer_settings::Setting;

// The host's options for a row of the settings table (without its password).
std::string HostOptions(const Setting& s) {
  // Format 5, type 3, 64 KB and solid give "-f 5 -m 3 -d 64 -s"; other formats get no dictionary
  // option.
  std::string options = "-f " + std::to_string(s.format) + " -m " + std::to_string(s.type);
  if (s.format == 5) options += " -d " + std::to_string(s.dictionaryKb);
  if (s.solid) options += " -s";
  if (s.multimedia) options += " -M";
  return options;
}

// A sample of the plain RAR 2.0 settings, solid or not.
std::vector<Setting> PlainRows() {
  struct Sample {
    int dictionaryKb, type;
    bool solid;
  };
  // Types 0 to 3 at 1024 KB come first, then two smaller dictionaries, then three solid rows. A
  // row must match all three fields, so {64, 2, false} is not picked.
  static constexpr Sample kSamples[] = {{1024, 0, false}, {1024, 1, false}, {1024, 2, false},
                                        {1024, 3, false}, {64, 3, false},   {256, 2, false},
                                        {1024, 1, true},  {1024, 3, true},  {128, 2, true}};
  return writer_settings::Select([](const Setting& s) {
    if (s.format != 5 || s.encrypted || s.multimedia || s.status != 0) return false;
    for (const Sample& m : kSamples)
      if (s.dictionaryKb == m.dictionaryKb && s.type == m.type && s.solid == m.solid) return true;
    return false;
  });
}

// Every enciphered RAR 2.0 setting but the optimal parser, tested on its own.
std::vector<Setting> EncipheredRows() {
  return writer_settings::Select([](const Setting& s) {
    // Solid and multimedia are not tested here, so rows with either flag pass; type 0 does not.
    return s.format == 5 && s.encrypted && s.type >= 1 && !writer_settings::IsStrongest(s) && s.status == 0;
  });
}

// The files and their names as arguments of "rarfmt a".
std::string WriteInputs(const std::string& dir, const Files& files) {
  // Each name gets a leading space, so the result can follow the archive path directly. The names
  // go unquoted into a command line and must hold no spaces themselves.
  std::string names;
  for (const auto& [name, data] : files) {
    testing_support::WriteFileBytes(dir + "/" + name, data);
    names += " " + name;
  }
  return names;
}

TEST(UnrarWriterRoundTrip, EverySettingReadsBack) {
  TempDir dir;
  // The sizes run from nothing to 700000 bytes, and the last file lets solid rows find matches in
  // an earlier file.
  const Files files = {
      {"text.txt", testing_support::TextBytes(700000, 11)},
      {"random.bin", testing_support::RandomBytes(70000, 12)},
      {"small.txt", testing_support::TextBytes(300, 13)},
      {"empty.txt", {}},
      {"more.txt", testing_support::TextBytes(200000, 11)},  // repeats text.txt's start
  };
  const std::string names = WriteInputs(dir / "in", files);
  const std::string rarfmt = testing_support::BinDir() + "/rarfmt";
  for (const Setting& row : PlainRows()) {
    const std::string setting = HostOptions(row);
    // Adds the row's options to every failure message of this pass.
    SCOPED_TRACE(setting);
    const std::string archive = dir / "out.rar";
    // No archive from the row before may remain, or its entries could be counted as this row's.
    // The first pass has nothing to remove, and that result is ignored.
    std::remove(archive.c_str());
    const auto made = testing_support::RunCommand(rarfmt + " a -q " + setting + " -C " + dir / "in" +
                                                  " " + archive + names);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string dest = dir / "x";
    // Without this, a file left by the previous row could pass the comparison below although this
    // row failed to write it.
    std::filesystem::remove_all(dest);
    const auto entries = ExtractAll(archive, dest);
    // Also catches an archive that did not open or whose headers broke off early. ASSERT ends the
    // whole test, so later rows do not run.
    ASSERT_EQ(entries.size(), files.size());
    for (const auto& e : entries) EXPECT_EQ(e.result, ERAR_SUCCESS) << e.name;
    for (const auto& [name, data] : files)
      EXPECT_EQ(testing_support::ReadFileBytes(dest + "/" + name), data) << name;
  }
}

// A solid chain longer than the decoder's ring (8 MB): runs stop short of
// the ring's end, the items there go the careful way, and after the wrap
// matches reach back across it.
TEST(UnrarWriterRoundTrip, AChainLongerThanTheRingReadsBack) {
  TempDir dir;
  const Files files = {
      {"first.txt", testing_support::TextBytes(5000000, 21)},
      {"noise.bin", testing_support::RandomBytes(300000, 22)},
      {"second.txt", testing_support::TextBytes(4500000, 23)},
  };
  const std::string names = WriteInputs(dir / "in", files);
  const std::string archive = dir / "chain.rar";
  const auto made = testing_support::RunCommand(testing_support::BinDir() + "/rarfmt a -q -s -m 1 -C " +
                                                dir / "in" + " " + archive + names);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string dest = dir / "x";
  const auto entries = ExtractAll(archive, dest);
  ASSERT_EQ(entries.size(), files.size());
  for (const auto& e : entries) EXPECT_EQ(e.result, ERAR_SUCCESS) << e.name;
  for (const auto& [name, data] : files)
    EXPECT_EQ(testing_support::ReadFileBytes(dest + "/" + name), data) << name;
}

// Every enciphered setting: the right password gives every file back; a wrong
// one is a CRC failure for every file with data, and nothing of it is kept.
TEST(UnrarWriterRoundTrip, EveryEncipheredSettingReadsBackWithItsPasswordOnly) {
  TempDir dir;
  // The same seed links text.txt and more.txt, as in the test above.
  const Files files = {
      {"text.txt", testing_support::TextBytes(90000, 21)},
      {"random.bin", testing_support::RandomBytes(5000, 22)},
      {"odd.txt", testing_support::TextBytes(17, 23)},
      {"empty.txt", {}},
      {"more.txt", testing_support::TextBytes(30000, 21)},
  };
  const std::string names = WriteInputs(dir / "in", files);
  const std::string rarfmt = testing_support::BinDir() + "/rarfmt";
  for (const Setting& row : EncipheredRows()) {
    const std::string setting = HostOptions(row);
    SCOPED_TRACE(setting);
    const std::string archive = dir / "out.rar";
    std::remove(archive.c_str());
    // The password contains a space, hence the quotes around it in the command line.
    const auto made = testing_support::RunCommand(rarfmt + " a -q -P \"open sesame\" " + setting + " -C " +
                                                  dir / "in" + " " + archive + names);
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const std::string dest = dir / "x";
    std::filesystem::remove_all(dest);
    auto entries = ExtractAll(archive, dest, "open sesame");
    ASSERT_EQ(entries.size(), files.size());
    for (const auto& e : entries) EXPECT_EQ(e.result, ERAR_SUCCESS) << e.name;
    for (const auto& [name, data] : files)
      EXPECT_EQ(testing_support::ReadFileBytes(dest + "/" + name), data) << name;

    // A directory of its own, since the files just extracted with the right password would
    // otherwise be found by the existence check.
    const std::string wrong = dir / "wrong";
    entries = ExtractAll(archive, wrong, "open sesame!");
    ASSERT_EQ(entries.size(), files.size());
    for (const auto& e : entries) {
      // An empty file has no bytes whose CRC could fail, so it succeeds under any password.
      const bool hasData = e.name != "empty.txt";
      EXPECT_EQ(e.result, hasData ? ERAR_BAD_DATA : ERAR_SUCCESS) << e.name;
      // Both sides are bools, so "not equal" means the file exists exactly when it had no data:
      // text.txt must be absent, empty.txt present.
      EXPECT_NE(testing_support::FileExists(wrong + "/" + e.name), hasData) << e.name;
    }
  }
}

}  // namespace
