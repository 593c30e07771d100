// rarfmt a --format rar5: RAR 5 archives of every level, dictionary and
// solid mode, read back by the independent readers and by ours.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using host_test::Q;
using testing_support::OracleVerify;
using testing_support::RandomBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

std::string Add(const std::string& arguments) { return host_test::Rarfmt("a -q --format rar5 " + arguments); }

// Calls and jumps among a few instructions, as x86 code has them: the
// coder's filter takes such blocks.
std::vector<uint8_t> CodeLike(size_t size, uint32_t seed) {
  std::vector<uint8_t> out;
  uint32_t r = seed;
  auto next = [&r]() { return r = r * 1103515245u + 12345u, r >> 8; };
  static const std::vector<std::vector<uint8_t>> kFiller = {
      {0x89, 0x45, 0xF8}, {0x8B, 0x45, 0xFC}, {0x48, 0x83, 0xEC, 0x20}, {0x55}, {0x5D, 0xC3}};
  while (out.size() < size) {
    if (next() % 3 == 0) {
      const uint32_t rel = 0x40000 + next() % 64 * 0x100 - static_cast<uint32_t>(out.size());
      out.push_back(0xE8);
      for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(rel >> (8 * i)));
    } else {
      const auto& f = kFiller[next() % kFiller.size()];
      out.insert(out.end(), f.begin(), f.end());
    }
  }
  out.resize(size);
  return out;
}

// Every shape a writer meets: text past several blocks, repeats farther
// than a small window, data that does not compress, code, an empty file,
// directories empty and not.
void MakeTree(const std::string& root) {
  WriteFileBytes(root + "/text.txt", TextBytes(2500000, 1));
  std::vector<uint8_t> far = RandomBytes(200000, 2);
  const std::vector<uint8_t> again = far;
  const std::vector<uint8_t> gap = TextBytes(400000, 3);
  far.insert(far.end(), gap.begin(), gap.end());
  far.insert(far.end(), again.begin(), again.end());
  WriteFileBytes(root + "/far/repeats.bin", far);
  WriteFileBytes(root + "/far/noise.bin", RandomBytes(300000, 4));
  WriteFileBytes(root + "/code/prog.exe", CodeLike(700000, 5));
  WriteFileBytes(root + "/code/small.c", TextBytes(3000, 6));
  WriteFileBytes(root + "/code/empty", {});
  fs::create_directories(root + "/nothing/below");
}

// Our reader extracts what the archive holds exactly.
void ExpectOurReaderExtracts(const std::string& archive, const std::string& expected, const std::string& out,
                             const std::string& what) {
  auto x = RunCommand(host_test::Rarfmt("x -q -o " + Q(out) + " " + Q(archive)));
  ASSERT_EQ(x.exitCode, 0) << what << x.output;
  auto diff = RunCommand("diff -r --no-dereference " + Q(expected) + " " + Q(out) + " 2>&1");
  EXPECT_EQ(diff.exitCode, 0) << what << diff.output;
}

TEST(Rar5Writer, EveryLevelDictionaryAndSolidModeReadsBackEverywhere) {
  TempDir dir;
  MakeTree(dir / "in");
  std::vector<std::string> settings;
  for (const char* level : {"-m1", "-m2", "-m3", "-m4", "-m5"})
    for (const char* solid : {"", " -s"}) settings.push_back(std::string(level) + " -d 4096" + solid);
  for (const char* dictionary : {"-d 128", "-d 32768", "-d 262144", ""})
    for (const char* solid : {"", " -s"}) settings.push_back(std::string("-m3 ") + dictionary + solid);
  settings.push_back("-m0");
  settings.push_back("-m0 -s");
  int n = 0;
  for (const std::string& options : settings) {
    const std::string id = std::to_string(n);
    const std::string archive = dir / (id + ".rar");
    auto r = RunCommand(Add(options + " -C " + Q(dir / "in") + " " + Q(archive) + " ."));
    ASSERT_EQ(r.exitCode, 0) << options << r.output;
    auto verdict = OracleVerify(archive, dir / "in");
    EXPECT_EQ(verdict.exitCode, 0) << options << verdict.output;
    ExpectOurReaderExtracts(archive, dir / "in", dir / (id + ".out"), options);
    n++;
  }
}

// The archive is RAR 5 throughout: its marker, stored entries for data
// that does not compress, compressed ones for the rest, solid ones after
// the first in a solid archive.
TEST(Rar5Writer, EntriesAreStoredOnlyWhereCodingDoesNotPay) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(100000, 7));
  WriteFileBytes(dir / "in/b.txt", TextBytes(100000, 8));
  WriteFileBytes(dir / "in/noise.bin", RandomBytes(2000000, 9));
  auto r = RunCommand(Add("-s -C " + Q(dir / "in") + " " + Q(dir / "s.rar") + " a.txt b.txt noise.bin"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(dir / "s.rar");
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("Rar!\x1A\x07\x01\x00", 8));
  // Random data passes at copy speed: its archive is its size and a little.
  EXPECT_LT(bytes.size(), 2000000u + 60000u);
  auto list = RunCommand("lsar -j " + Q(dir / "s.rar"));
  ASSERT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("\"RAR 5\""), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("\"None\""), std::string::npos) << list.output;
  auto verdict = OracleVerify(dir / "s.rar", dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// A file whose coded data is exactly its size is stored, though a worker
// that coded it took it for data that did not grow.
TEST(Rar5Writer, DataAsLargeAsTheFileIsStoredAfterAWorker) {
  TempDir dir;
  const std::string fixture = testing_support::FixturePath("rar5-codes-to-its-size.wav");
  WriteFileBytes(dir / "in/a.wav", testing_support::ReadFileBytes(fixture));
  WriteFileBytes(dir / "in/b.txt", TextBytes(5000, 13));
  auto r = RunCommand(Add("-C " + Q(dir / "in") + " " + Q(dir / "a.rar") + " a.wav b.txt"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto verdict = OracleVerify(dir / "a.rar", dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// A solid chain goes on over an empty file and starts anew after a
// directory, where one reader would lose the window: files that repeat one
// another on both sides of each.
TEST(Rar5Writer, SolidChainsAroundEntriesWithoutData) {
  TempDir dir;
  // Noise, whose three-byte hashes are rare enough for every level's finder
  // to reach the copy, and text, so that the file still compresses.
  std::vector<uint8_t> text = RandomBytes(20000, 11);
  const std::vector<uint8_t> prose = TextBytes(30000, 12);
  text.insert(text.end(), prose.begin(), prose.end());
  WriteFileBytes(dir / "in/x.txt", text);
  WriteFileBytes(dir / "in/y.txt", {});
  WriteFileBytes(dir / "in/z.txt", text);
  WriteFileBytes(dir / "in/d1/d2/b", text);
  WriteFileBytes(dir / "in/d1/empty", {});
  WriteFileBytes(dir / "in/d1/zz", text);
  auto r = RunCommand(Add("-s -C " + Q(dir / "in") + " " + Q(dir / "s.rar") + " x.txt y.txt z.txt d1"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto verdict = OracleVerify(dir / "s.rar", dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
  ExpectOurReaderExtracts(dir / "s.rar", dir / "in", dir / "out", "solid");
  // z.txt continues x.txt's window over the empty file: a few bytes more
  // than x.txt alone.
  auto one = RunCommand(Add("-s -C " + Q(dir / "in") + " " + Q(dir / "x.rar") + " x.txt"));
  ASSERT_EQ(one.exitCode, 0) << one.output;
  auto two = RunCommand(Add("-s -C " + Q(dir / "in") + " " + Q(dir / "xyz.rar") + " x.txt y.txt z.txt"));
  ASSERT_EQ(two.exitCode, 0) << two.output;
  EXPECT_LT(fs::file_size(dir / "xyz.rar"), fs::file_size(dir / "x.rar") + 300);
}

// Entries as a Linux user has them: the mode, the modification time to the
// nanosecond, a symbolic link as a link.
TEST(Rar5Writer, KeepsModesTimesAndLinks) {
  TempDir dir;
  WriteFileBytes(dir / "in/script.sh", TextBytes(5000, 10));
  ASSERT_EQ(chmod((dir / "in/script.sh").c_str(), 0751), 0);
  ASSERT_EQ(RunCommand("touch -d '2021-05-06 07:08:09.123456789' " + Q(dir / "in/script.sh")).exitCode, 0);
  fs::create_symlink("script.sh", dir / "in/link");
  auto r = RunCommand(Add("-C " + Q(dir / "in") + " " + Q(dir / "l.rar") + " ."));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto list = RunCommand("lsar -j " + Q(dir / "l.rar"));
  EXPECT_NE(list.output.find("\"XADLinkDestination\": \"script.sh\""), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("2021-05-06 07:08:09"), std::string::npos) << list.output;
  // The time record: Unix seconds and nanoseconds.
  const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(dir / "l.rar");
  const std::vector<uint8_t> record = {0x03, 0x13, 0xD9, 0x95, 0x93, 0x60, 0x15, 0xCD, 0x5B, 0x07};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), record.begin(), record.end()), bytes.end());
  // Our reader sets the mode as stored, and makes the link.
  const std::string out = dir / "ours";
  ExpectOurReaderExtracts(dir / "l.rar", dir / "in", out, "links");
  struct stat st {};
  ASSERT_EQ(stat((out + "/script.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  ASSERT_TRUE(fs::is_symlink(out + "/link"));
  EXPECT_EQ(fs::read_symlink(out + "/link"), "script.sh");
  // unar makes the link too.
  auto u = RunCommand("unar -q -o " + Q(dir / "unar") + " " + Q(dir / "l.rar") + " 2>&1");
  ASSERT_EQ(u.exitCode, 0) << u.output;
  EXPECT_EQ(fs::read_symlink(dir / "unar/l/link"), "script.sh");
}
// AES-256: every engine extracts with the password (UTF-8, as every
// platform takes it), compressed and stored entries alike, and names a
// wrong one; our reader extracts with it and refuses without.
TEST(Rar5Writer, EncryptedEntriesOpenWithThePasswordOnly) {
  TempDir dir;
  MakeTree(dir / "in");
  const std::string password = "p\xC3\xA4ss w\xC3\xB6rd";
  int n = 0;
  for (const char* options : {"-m3", "-s -m2", "-m0", "-s -m5 -d 128"}) {
    const std::string id = std::to_string(n++);
    const std::string archive = dir / (id + ".rar");
    auto r = RunCommand(Add(std::string(options) + " -P " + Q(password) + " -C " + Q(dir / "in") + " " +
                            Q(archive) + " ."));
    ASSERT_EQ(r.exitCode, 0) << options << r.output;
    auto verdict = OracleVerify(archive, dir / "in", password);
    EXPECT_EQ(verdict.exitCode, 0) << options << verdict.output;
    auto x = RunCommand(host_test::Rarfmt("x -q -P " + Q(password) + " -o " + Q(dir / (id + ".out")) + " " +
                                          Q(archive)));
    EXPECT_EQ(x.exitCode, 0) << options << x.output;
    auto diff = RunCommand("diff -r " + Q(dir / "in") + " " + Q(dir / (id + ".out")) + " 2>&1");
    EXPECT_EQ(diff.exitCode, 0) << options << diff.output;
    // No engine takes another password, and each says why.
    auto wrong = OracleVerify(archive, dir / "in", "password");
    EXPECT_NE(wrong.exitCode, 0) << options;
    for (const char* said : {"ERAR_BAD_PASSWORD", "Wrong password", "wrong password"})
      EXPECT_NE(wrong.output.find(said), std::string::npos) << options << said << wrong.output;
    auto ours = RunCommand(host_test::Rarfmt("x -q -P password -o " + Q(dir / (id + ".wrong")) + " " + Q(archive)));
    EXPECT_NE(ours.exitCode, 0) << options << ours.output;
    EXPECT_NE(ours.output.find("password"), std::string::npos) << options << ours.output;
  }
}

}  // namespace
