// Adding to solid archives: the rebuild through a temporary directory keeps
// every entry (directories included) with its name, size, CRC, time and
// attributes, merges the host's files, and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "update/tests/change_harness.h"

namespace {

namespace fs = std::filesystem;
using change_test::AddFiles;
using change_test::Block;
using change_test::ChangeOptions;
using change_test::DirectoryNames;
using change_test::EntryNames;
using change_test::FindEntry;
using change_test::GivePassword;
using change_test::Layout;
using change_test::ReadLayout;
using change_test::TestWithOurReader;
using testing_support::OracleVerify;
using testing_support::RandomBytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// Each test builds a solid archive from known input files, takes its layout or raw bytes, changes
// it, and compares. Successful changes are compared field by field, because a rebuild may reorder
// entries, and are mostly unpacked against the input directory as well. Refused, cancelled or
// failed changes must leave the archive identical byte for byte. The input directory therefore has
// to match the expected contents before an independent reader is run on it.
class SolidRebuildTest : public change_test::RebuildDirectoryTest {};

ChangeOptions In(const TempDir& dir) {
  ChangeOptions o;
  o.inputPath = dir / "in";
  return o;
}

// Backslashes separate directories in these entry names, while the files are created with forward
// slashes. bin and cfg.x get no entry of their own, only docs and emptydir do. Tests compare this
// list sorted or by its size, since solid order differs from it.
const std::vector<std::string> kOldNames = {"a.txt", "b.c", "bin\\tool.exe", "data.bin", "empty.txt",
                                            "cfg.x\\.cfg", "docs", "docs\\c.txt", "emptydir"};

// A solid archive with files of several groups, an empty file, a file in a
// directory named like a file, and two directory entries (one empty).
std::string MakeSolid(const TempDir& dir, const std::string& password = "", int dictionaryKb = 1024) {
  WriteFileBytes(dir / "in/a.txt", TextBytes(30000, 1));
  WriteFileBytes(dir / "in/b.c", TextBytes(20000, 2));
  WriteFileBytes(dir / "in/bin/tool.exe", RandomBytes(5000, 3));
  WriteFileBytes(dir / "in/data.bin", RandomBytes(3000, 4));
  WriteFileBytes(dir / "in/empty.txt", {});
  WriteFileBytes(dir / "in/cfg.x/.cfg", TextBytes(500, 5));
  WriteFileBytes(dir / "in/docs/c.txt", TextBytes(9000, 6));
  fs::create_directories(dir / "in/emptydir");
  // Read-only and an old time: both must come back as they were.
  fs::last_write_time(dir / "in/b.c", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  // Set before the archive is written, so that the entry records the read-only state.
  fs::permissions(dir / "in/a.txt", fs::perms::owner_read | fs::perms::group_read);
  writer_test::WriteOptions w;
  w.inputPath = dir / "in";
  w.solid = 1;
  w.password = password;
  w.dictionaryKb = dictionaryKb;
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_EQ(writer_test::WriteArchive(dir / "a.rar", kOldNames, w), 0);
  // The file on disk is now writable while its entry is still read-only, so a rebuild that took
  // attributes from the input directory instead of the archive would show up in ExpectKept.
  fs::permissions(dir / "in/a.txt", fs::perms::owner_read | fs::perms::owner_write);
  return dir / "a.rar";
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Every old entry is there with the same name and fields.
void ExpectKept(const Layout& before, const Layout& after, const std::vector<std::string>& except = {}) {
  // Only old entries are looked up in the new layout. An extra entry goes unnoticed here, so
  // callers that care compare the names or their number themselves.
  for (const Block& old : before.blocks) {
    if (old.type != 0x74 || std::find(except.begin(), except.end(), old.name) != except.end()) continue;
    const Block* kept = FindEntry(after, old.name);
    // Guards the dereferences below. A failure returns from this function only; the calling test
    // carries on.
    ASSERT_NE(kept, nullptr) << old.name;
    EXPECT_EQ(kept->unpSize, old.unpSize) << old.name;
    EXPECT_EQ(kept->crc, old.crc) << old.name;
    EXPECT_EQ(kept->time, old.time) << old.name;
    EXPECT_EQ(kept->attributes, old.attributes) << old.name;
    EXPECT_EQ(kept->hostOs, old.hostOs) << old.name;
    // These three bits hold the dictionary size of a file, or are all set for a directory, so
    // neither may change in a rebuild.
    EXPECT_EQ(kept->flags & 0x00E0, old.flags & 0x00E0) << old.name;
  }
}

TEST_F(SolidRebuildTest, AddsAFileAndKeepsEveryEntry) {
  TempDir dir;
  // 256 differs from MakeSolid's default of 1024, and the options given to AddFiles name no
  // dictionary, so finding 256 afterwards shows that it was taken from the archive.
  const std::string archive = MakeSolid(dir, "", 256);
  const Layout before = ReadLayout(archive);
  WriteFileBytes(dir / "in/new.txt", TextBytes(4000, 7));
  ASSERT_EQ(AddFiles(archive, {"new.txt"}, In(dir)), 0);
  const Layout after = ReadLayout(archive);
  ASSERT_FALSE(after.broken);
  std::vector<std::string> expected = kOldNames;
  expected.push_back("new.txt");
  EXPECT_EQ(Sorted(EntryNames(after)), Sorted(expected));
  ExpectKept(before, after);
  // The head is the old one, and the dictionary is the archive's own.
  EXPECT_EQ(after.headSize, before.headSize);
  for (const Block& b : after.blocks)
    if (b.type == 0x74 && (b.flags & 0xE0) != 0xE0) {
      // The dictionary bits count doublings of 64 KB: 256 is 64 doubled twice, and 2 << 5 is 0x40.
      EXPECT_EQ(b.flags & 0xE0, 0x40) << b.name;
    }
  // Solid order: the executable leads, text follows.
  auto names = EntryNames(after);
  auto pos = [&names](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("bin\\tool.exe"), pos("a.txt"));
  // The rebuild's temporary directory must not remain beside the archive.
  EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"a.rar", "in"}));
  EXPECT_EQ(TestWithOurReader(archive), 0);
  EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0);
}

// The host value is the answer itself, not a pointer, so one callback serves every case.
int32_t RARFMT_CALL Answer(HostValue host, FileDescription*, FileDescription*) { return static_cast<int32_t>(host); }

// Names match regardless of case, so adding B.C meets the old b.c. Without a callback, or with
// answer 0, the new data takes over the old name; 1 keeps the old entry; 2 cancels with 2926; 7
// replaces the entry and also takes the new spelling.
TEST_F(SolidRebuildTest, OverwriteAnswersDecideAboutANameAlreadyThere) {
  struct Case {
    bool registered;
    int answer;
    int status;
    const char* storedAs;  // the name b.c ends up under; null: the old b.c
    bool replaced;
  };
  for (const Case c : {Case{false, 0, 0, "b.c", true}, Case{true, 0, 0, "b.c", true},
                       Case{true, 1, 0, "b.c", false}, Case{true, 2, 2926, "b.c", false},
                       Case{true, 7, 0, "B.C", true}}) {
    TempDir dir;
    const std::string archive = MakeSolid(dir);
    const auto bytes = ReadFileBytes(archive);
    const Layout before = ReadLayout(archive);
    // Needs a file system that tells case apart: b.c with 20000 bytes and B.C with 1234 must exist
    // side by side, and the size later tells which one was stored.
    WriteFileBytes(dir / "in/B.C", TextBytes(1234, 8));
    fs::permissions(dir / "in/B.C", fs::perms::owner_read);
    ChangeOptions o = In(dir);
    o.host = c.answer;
    if (c.registered) o.okToReplace = Answer;
    EXPECT_EQ(AddFiles(archive, {"B.C"}, o), c.status) << c.answer;
    // The host's own file must keep its read-only permission whatever the answer, a cancel
    // included.
    EXPECT_EQ(fs::status(dir / "in/B.C").permissions() & fs::perms::all, fs::perms::owner_read);
    if (c.status != 0) {
      EXPECT_EQ(ReadFileBytes(archive), bytes);
      continue;
    }
    const Layout after = ReadLayout(archive);
    // Replacing or keeping must not add an entry: the count stays that of the old names.
    EXPECT_EQ(EntryNames(after).size(), kOldNames.size()) << c.answer;
    const Block* b = FindEntry(after, c.storedAs);
    ASSERT_NE(b, nullptr) << c.answer;
    EXPECT_EQ(b->unpSize, c.replaced ? 1234u : 20000u) << c.answer;
    ExpectKept(before, after, {"b.c"});
    fs::permissions(dir / "in/B.C", fs::perms::owner_all);
    // The directory is brought in line with the archive before the independent check. For answer 0
    // the old b.c goes and B.C is renamed to b.c; for 7 B.C stays as it is; for 1 B.C goes.
    fs::remove(dir / (c.replaced ? "in/b.c" : "in/B.C"));
    if (c.replaced && std::string(c.storedAs) == "b.c") fs::rename(dir / "in/B.C", dir / "in/b.c");
    EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0) << c.answer;
  }
}

int32_t RARFMT_CALL SkipAnswer(HostValue host, const char*) { return static_cast<int32_t>(host); }

// The entry exists in the archive but its file is gone from disk, so the skip callback decides: 1
// goes on and keeps the old entry, 2 cancels with 2926, and 0 fails with 5.
TEST_F(SolidRebuildTest, MissingHostFileKeepsTheOldEntry) {
  for (int answer : {1, 2, 0}) {
    TempDir dir;
    const std::string archive = MakeSolid(dir);
    const auto bytes = ReadFileBytes(archive);
    const Layout before = ReadLayout(archive);
    fs::remove(dir / "in/b.c");
    ChangeOptions o = In(dir);
    o.skipFile = SkipAnswer;
    o.host = answer;
    EXPECT_EQ(AddFiles(archive, {"b.c"}, o), answer == 1 ? 0 : answer == 2 ? 2926 : 5);
    // After a skip the archive may have been rewritten, so entries are compared by their fields;
    // the other answers must leave the very same bytes.
    if (answer == 1) {
      ExpectKept(before, ReadLayout(archive));
    } else {
      EXPECT_EQ(ReadFileBytes(archive), bytes);
    }
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"a.rar", "in"}));
  }
}

TEST_F(SolidRebuildTest, EncryptedArchiveIsRebuiltWithThePasswordTheHostGives) {
  TempDir dir;
  const std::string archive = MakeSolid(dir, "secret");
  const auto bytes = ReadFileBytes(archive);
  WriteFileBytes(dir / "in/new.txt", TextBytes(4000, 7));
  // A password set beforehand is refused: the entries were enciphered with theirs.
  ChangeOptions refused = In(dir);
  refused.password = "secret";
  EXPECT_EQ(AddFiles(archive, {"new.txt"}, refused), 9959);
  EXPECT_EQ(ReadFileBytes(archive), bytes);
  // Asked for during the extraction, it enciphers every entry again.
  ChangeOptions o = In(dir);
  o.cryptKey = GivePassword;
  // Here the host value is a pointer to the password text, unlike the tests that pass an answer in
  // it.
  o.host = reinterpret_cast<HostValue>("secret");
  ASSERT_EQ(AddFiles(archive, {"new.txt"}, o), 0);
  for (const Block& b : ReadLayout(archive).blocks)
    if (b.type == 0x74 && (b.flags & 0xE0) != 0xE0 && b.unpSize > 0) {
      EXPECT_NE(b.flags & 0x0004, 0) << b.name;
    }
  EXPECT_EQ(TestWithOurReader(archive, "secret"), 0);
  EXPECT_EQ(OracleVerify(archive, dir / "in", "secret").exitCode, 0);
}

// Unlike for an encrypted archive, a password set beforehand is accepted here. The old entries
// were readable without one, and the rebuild enciphers them along with the new file.
TEST_F(SolidRebuildTest, PasswordSetForAPlainArchiveEnciphersEveryEntry) {
  TempDir dir;
  const std::string archive = MakeSolid(dir);
  WriteFileBytes(dir / "in/new.txt", TextBytes(4000, 7));
  ChangeOptions o = In(dir);
  o.password = "pw";
  ASSERT_EQ(AddFiles(archive, {"new.txt"}, o), 0);
  EXPECT_EQ(OracleVerify(archive, dir / "in", "pw").exitCode, 0);
}

// Zero from either callback means cancel, and both give 2926.
int32_t RARFMT_CALL CancelProgress(HostValue, int32_t, int32_t) { return 0; }
int32_t RARFMT_CALL CancelPassword(HostValue, char*, const char*, int32_t) { return 0; }

TEST_F(SolidRebuildTest, CancelsAndDamageLeaveTheArchiveAsItWas) {
  struct Case {
    const char* what;
    const char* password;  // of the archive
    bool cancelProgress;
    bool cancelPassword;
    bool damage;
    int status;
  };
  // The last two cases fail without any cancel: an encrypted archive with no password callback
  // gives 9962, and one cut short gives 9964.
  for (const Case c : {Case{"progress", "", true, false, false, 2926}, Case{"password", "pw", false, true, false, 2926},
                       Case{"no password", "pw", false, false, false, 9962},
                       Case{"damaged", "", false, false, true, 9964}}) {
    TempDir dir;
    const std::string archive = MakeSolid(dir, c.password);
    if (c.damage) {
      auto bytes = ReadFileBytes(archive);
      bytes.resize(bytes.size() - 10);
      WriteFileBytes(archive, bytes);
    }
    // Read after the damage is done, so the cut archive is what must survive unchanged.
    const auto before = ReadFileBytes(archive);
    WriteFileBytes(dir / "in/new.txt", TextBytes(4000, 7));
    ChangeOptions o = In(dir);
    if (c.cancelProgress) o.progress = CancelProgress;
    if (c.cancelPassword) o.cryptKey = CancelPassword;
    EXPECT_EQ(AddFiles(archive, {"new.txt"}, o), c.status) << c.what;
    // Deleting runs on the same archive straight after the failed add, so it relies on that having
    // changed nothing, and it must stop with the same status. The bytes are compared once, after
    // both.
    EXPECT_EQ(change_test::DeleteEntries(archive, {"a.txt"}, o), c.status) << c.what;
    EXPECT_EQ(ReadFileBytes(archive), before) << c.what;
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"a.rar", "in"})) << c.what;
  }
}

}  // namespace
