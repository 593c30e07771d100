// Archives from the project's own writer (the command-line host's "a"
// command) read back byte for byte: every setting it offers, solid or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "unrar/unrar.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::TempDir;

struct Extracted {
  std::string name;
  int result;
};

std::vector<Extracted> ExtractAll(const std::string& archive, const std::string& dest,
                                  const char* password = nullptr) {
  std::vector<Extracted> out;
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  void* h = RAROpenArchive(&open);
  EXPECT_NE(h, nullptr) << open.OpenResult;
  if (!h) return out;
  if (password != nullptr) RARSetPassword(h, password);
  auto header = std::make_unique<RARHeaderDataEx>();
  while (RARReadHeaderEx(h, header.get()) == ERAR_SUCCESS)
    out.push_back({header->FileName, RARProcessFile(h, RAR_EXTRACT, dest.c_str(), nullptr)});
  RARCloseArchive(h);
  return out;
}

using Files = std::vector<std::pair<std::string, Bytes>>;

// The files and their names as arguments of "rarfmt a".
std::string WriteInputs(const std::string& dir, const Files& files) {
  std::string names;
  for (const auto& [name, data] : files) {
    testing_support::WriteFileBytes(dir + "/" + name, data);
    names += " " + name;
  }
  return names;
}

TEST(UnrarWriterRoundTrip, EverySettingReadsBack) {
  TempDir dir;
  const Files files = {
      {"text.txt", testing_support::TextBytes(700000, 11)},
      {"random.bin", testing_support::RandomBytes(70000, 12)},
      {"small.txt", testing_support::TextBytes(300, 13)},
      {"empty.txt", {}},
      {"more.txt", testing_support::TextBytes(200000, 11)},  // repeats text.txt's start
  };
  const std::string names = WriteInputs(dir / "in", files);
  const std::string rarfmt = testing_support::BinDir() + "/rarfmt";
  for (const char* setting : {"-m 0", "-m 1", "-m 2", "-m 3", "-d 64 -m 3", "-d 256 -m 2", "-s -m 1",
                              "-s -m 3", "-s -d 128 -m 2"}) {
    SCOPED_TRACE(setting);
    const std::string archive = dir / "out.rar";
    std::remove(archive.c_str());
    const auto made = testing_support::RunCommand(rarfmt + " a -q " + setting + " -C " + dir / "in" +
                                                  " " + archive + names);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string dest = dir / "x";
    std::filesystem::remove_all(dest);
    const auto entries = ExtractAll(archive, dest);
    ASSERT_EQ(entries.size(), files.size());
    for (const auto& e : entries) EXPECT_EQ(e.result, ERAR_SUCCESS) << e.name;
    for (const auto& [name, data] : files)
      EXPECT_EQ(testing_support::ReadFileBytes(dest + "/" + name), data) << name;
  }
}

// Every enciphered setting: the right password gives every file back; a wrong
// one is a CRC failure for every file with data, and nothing of it is kept.
TEST(UnrarWriterRoundTrip, EveryEncipheredSettingReadsBackWithItsPasswordOnly) {
  TempDir dir;
  const Files files = {
      {"text.txt", testing_support::TextBytes(90000, 21)},
      {"random.bin", testing_support::RandomBytes(5000, 22)},
      {"odd.txt", testing_support::TextBytes(17, 23)},
      {"empty.txt", {}},
      {"more.txt", testing_support::TextBytes(30000, 21)},
  };
  const std::string names = WriteInputs(dir / "in", files);
  const std::string rarfmt = testing_support::BinDir() + "/rarfmt";
  for (int dictionary : {64, 128, 256, 512, 1024}) {
    for (int type = 1; type <= 4; type++) {
      if (type == 4 && dictionary == 1024) continue;  // the optimal parser, tested on its own
      for (const char* solid : {"", " -s"}) {
        const std::string setting =
            "-d " + std::to_string(dictionary) + " -m " + std::to_string(type) + solid;
        SCOPED_TRACE(setting);
        const std::string archive = dir / "out.rar";
        std::remove(archive.c_str());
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

        const std::string wrong = dir / "wrong";
        entries = ExtractAll(archive, wrong, "open sesame!");
        ASSERT_EQ(entries.size(), files.size());
        for (const auto& e : entries) {
          const bool hasData = e.name != "empty.txt";
          EXPECT_EQ(e.result, hasData ? ERAR_BAD_DATA : ERAR_SUCCESS) << e.name;
          EXPECT_NE(testing_support::FileExists(wrong + "/" + e.name), hasData) << e.name;
        }
      }
    }
  }
}

}  // namespace
