// Adding to an archive that is not solid: kept blocks are copied byte for
// byte, the host's files follow them, and the overwrite and skip answers
// decide about names that are already there.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
using change_test::Layout;
using change_test::ReadLayout;
using change_test::TestWithOurReader;
using testing_support::FixturePath;
using testing_support::OracleVerify;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// Runs changes on small archives and checks both the bytes that must survive and what readers then
// find. A typical test makes an archive in its own temporary directory, takes a snapshot of its
// bytes or block layout, runs one change with a list of host files, and compares the result with
// the snapshot. The tree under dir/in serves twice, as the source of the added files and as what
// the oracle holds the archive against, so tests adjust it before verifying. Callbacks get their
// orders through the host value, which carries either the answer to return or a pointer to a
// counter.
ChangeOptions In(const TempDir& dir) {
  ChangeOptions o;
  o.inputPath = dir / "in";
  return o;
}

// An archive of a.txt, b.txt and docs/c.txt made from dir/in.
std::string MakeArchive(const TempDir& dir, int solid = 0) {
  // The three sizes differ so that a size alone identifies an entry. Answer relies on b.txt having
  // 5000 bytes.
  WriteFileBytes(dir / "in/a.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "in/b.txt", TextBytes(5000, 2));
  WriteFileBytes(dir / "in/docs/c.txt", TextBytes(7000, 3));
  writer_test::WriteOptions w;
  w.inputPath = dir / "in";
  w.solid = solid;
  // EXPECT, because ASSERT returns void and cannot be used in a function that returns a string. A
  // failed write is recorded, but the caller goes on.
  EXPECT_EQ(writer_test::WriteArchive(dir / "a.rar", {"a.txt", "b.txt", "docs\\c.txt"}, w), 0);
  return dir / "a.rar";
}

TEST(UpdateTest, NewFileFollowsTheOldEntriesByteForByte) {
  TempDir dir;
  const std::string archive = MakeArchive(dir);
  const Layout before = ReadLayout(archive);
  WriteFileBytes(dir / "in/d.txt", TextBytes(4000, 4));
  ASSERT_EQ(AddFiles(archive, {"d.txt"}, In(dir)), 0);
  const Layout after = ReadLayout(archive);
  ASSERT_FALSE(after.broken);
  ASSERT_EQ(EntryNames(after), (std::vector<std::string>{"a.txt", "b.txt", "docs\\c.txt", "d.txt"}));
  // The new entry has index 3, so this covers the old blocks and also shows that none of them
  // moved.
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(after.blocks[i].bytes, before.blocks[i].bytes) << i;
  // A work file left beside the archive would show up here as an extra name.
  EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"a.rar", "in"}));
  EXPECT_EQ(TestWithOurReader(archive), 0);
  EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0);
}

TEST(UpdateTest, EmptyHostListRewritesTheSameEntries) {
  TempDir dir;
  const std::string archive = MakeArchive(dir);
  const auto before = ReadFileBytes(archive);
  ASSERT_EQ(AddFiles(archive, {}, In(dir)), 0);
  // Compares the whole file, so the bytes outside the entries must come out the same too.
  EXPECT_EQ(ReadFileBytes(archive), before);
}

// The host value is the answer itself and goes back unchanged. The existing name must arrive in
// the archive's spelling, b.txt, although the host asked for B.TXT; 5000 and 6000 tell the two
// descriptions apart.
int32_t RARFMT_CALL Answer(HostValue host, FileDescription* existing, FileDescription* replacing) {
  EXPECT_STREQ(existing->name, "b.txt");
  EXPECT_EQ(existing->sizeLow, 5000u);
  EXPECT_EQ(replacing->sizeLow, 6000u);
  return static_cast<int32_t>(host);
}

TEST(UpdateTest, OverwriteAnswersDecideAboutANameAlreadyThere) {
  struct Case {
    bool registered;
    int answer;
    int status;
    std::vector<std::string> names;  // afterwards
    bool newContent;                 // b.txt holds the host's file
  };
  // Without a callback the entry is replaced, as it is for answers 0 and 9. Answer 1 keeps it and
  // still succeeds; answer 2 cancels with 2926. A replaced entry leaves its place and is appended,
  // so b.txt moves from second to last.
  const std::vector<Case> cases = {
      {false, 0, 0, {"a.txt", "docs\\c.txt", "b.txt"}, true},
      {true, 0, 0, {"a.txt", "docs\\c.txt", "b.txt"}, true},
      {true, 1, 0, {"a.txt", "b.txt", "docs\\c.txt"}, false},
      {true, 2, 2926, {"a.txt", "b.txt", "docs\\c.txt"}, false},
      {true, 9, 0, {"a.txt", "docs\\c.txt", "b.txt"}, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string archive = MakeArchive(dir);
    // Both snapshots precede the update: the bytes serve the cancelled case, the layout the case
    // where b.txt is kept.
    const auto before = ReadFileBytes(archive);
    const Layout old = ReadLayout(archive);
    // Names compare without case: the host's B.TXT meets the entry b.txt.
    WriteFileBytes(dir / "in/B.TXT", TextBytes(6000, 9));
    // The host's file is read-only: an update never changes what it reads.
    chmod((dir / "in/B.TXT").c_str(), 0444);
    ChangeOptions o = In(dir);
    o.host = c.answer;
    if (c.registered) o.okToReplace = Answer;
    EXPECT_EQ(AddFiles(archive, {"B.TXT"}, o), c.status) << c.answer;
    struct stat st;
    ASSERT_EQ(stat((dir / "in/B.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    // A cancelled update must leave the file identical, which makes the checks on the new layout
    // pointless.
    if (c.status != 0) {
      EXPECT_EQ(ReadFileBytes(archive), before);
      continue;
    }
    const Layout after = ReadLayout(archive);
    std::vector<std::string> names = EntryNames(after);
    // The table uses one spelling for all rows, so this comparison cannot tell how the last entry
    // is spelled. The lookup below does that by asking for B.TXT.
    if (c.newContent) names.back() = "b.txt";  // stored under the host's spelling, B.TXT
    EXPECT_EQ(names, c.names) << c.answer;
    const Block* b = FindEntry(after, c.newContent ? "B.TXT" : "b.txt");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->unpSize, c.newContent ? 6000u : 5000u);
    if (!c.newContent) {
      // The right size alone would not show that the block was copied and not written anew.
      EXPECT_EQ(b->bytes, FindEntry(old, "b.txt")->bytes);
    }
    EXPECT_EQ(TestWithOurReader(archive), 0);
    // Has to come after the mode check above, which expects 0444.
    chmod((dir / "in/B.TXT").c_str(), 0644);
    // What the readers must find: the old b.txt, or the host's file as B.TXT.
    fs::remove(dir / (c.newContent ? "in/b.txt" : "in/B.TXT"));
    EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0) << c.answer;
  }
}

int32_t RARFMT_CALL SkipAnswer(HostValue host, const char*) { return static_cast<int32_t>(host); }

TEST(UpdateTest, MissingHostFileKeepsTheOldEntry) {
  struct Case {
    bool registered;
    int answer;
    int status;
  };
  // Answer 1 leaves the file out and succeeds, 2 cancels with 2926, and 0 fails with 5, as does
  // having no callback.
  for (const Case c : {Case{true, 1, 0}, Case{true, 2, 2926}, Case{true, 0, 5}, Case{false, 0, 5}}) {
    TempDir dir;
    const std::string archive = MakeArchive(dir);
    const auto before = ReadFileBytes(archive);
    // Removed after the archive is made, since MakeArchive needs the file to create the entry.
    fs::remove(dir / "in/b.txt");
    ChangeOptions o = In(dir);
    o.host = c.answer;
    if (c.registered) o.skipFile = SkipAnswer;
    EXPECT_EQ(AddFiles(archive, {"b.txt"}, o), c.status) << c.answer;
    // Left out or refused: the entry is there, unchanged, either way.
    EXPECT_EQ(ReadFileBytes(archive), before) << c.answer;
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"a.rar", "in"}));
  }
}

TEST(UpdateTest, NamesOnlyCompareTheFileNameWithTheWholeEntryName) {
  TempDir dir;
  const std::string archive = MakeArchive(dir);
  WriteFileBytes(dir / "elsewhere/c.txt", TextBytes(100, 5));
  WriteFileBytes(dir / "elsewhere/a.txt", TextBytes(200, 6));
  ChangeOptions o;
  // No input path is set, so the list below gives full paths, and just the last part becomes the
  // entry name.
  o.storePaths = 0;
  // a.txt replaces the entry a.txt; c.txt never matches docs\c.txt.
  ASSERT_EQ(AddFiles(archive, {dir / "elsewhere/a.txt", dir / "elsewhere/c.txt"}, o), 0);
  const Layout after = ReadLayout(archive);
  // Three entries, less the old a.txt, plus two new ones make four. The kept ones come first, then
  // the added ones in list order.
  EXPECT_EQ(EntryNames(after), (std::vector<std::string>{"b.txt", "docs\\c.txt", "a.txt", "c.txt"}));
  EXPECT_EQ(FindEntry(after, "a.txt")->unpSize, 200u);
  // Brings the tree in line with the archive: a.txt becomes the 200-byte version, and c.txt now
  // stands beside docs/c.txt.
  fs::copy_file(dir / "elsewhere/a.txt", dir / "in/a.txt", fs::copy_options::overwrite_existing);
  fs::copy_file(dir / "elsewhere/c.txt", dir / "in/c.txt");
  EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0);
}

TEST(UpdateTest, PeerArchiveKeepsItsHeadAndEveryOtherBlock) {
  // A Unix entry and a recovery record, written by another program.
  TempDir dir;
  fs::copy_file(FixturePath("rar2-unix-owner.rar"), dir / "a.rar");
  const Layout before = ReadLayout(dir / "a.rar");
  const auto head = ReadFileBytes(dir / "a.rar");
  WriteFileBytes(dir / "in/new.txt", TextBytes(1000, 1));
  ASSERT_EQ(AddFiles(dir / "a.rar", {"new.txt"}, In(dir)), 0);
  const Layout after = ReadLayout(dir / "a.rar");
  ASSERT_FALSE(after.broken);
  // Counts blocks and not entry names, so that blocks which are not files, such as the recovery
  // record, are covered too.
  ASSERT_EQ(after.blocks.size(), before.blocks.size() + 1);
  for (size_t i = 0; i < before.blocks.size(); i++) EXPECT_EQ(after.blocks[i].bytes, before.blocks[i].bytes);
  const auto bytes = ReadFileBytes(dir / "a.rar");
  // The vector holds the whole old file, but just its first headSize bytes are compared, as what
  // follows the old blocks may change.
  EXPECT_TRUE(std::equal(head.begin(), head.begin() + static_cast<long>(before.headSize), bytes.begin()));
  // No oracle here: dir/in holds new.txt alone, so there is no tree to match the old entries.
  EXPECT_EQ(TestWithOurReader(dir / "a.rar"), 0);
}

TEST(UpdateTest, EncryptedEntriesAreCopiedWithoutThePassword) {
  TempDir dir;
  fs::copy_file(FixturePath("rar202-comment-psw.rar"), dir / "a.rar");
  const Layout before = ReadLayout(dir / "a.rar");
  WriteFileBytes(dir / "in/new.txt", TextBytes(1000, 1));
  // The options carry no password, so success shows that the old entries can be kept without
  // deciphering them.
  ASSERT_EQ(AddFiles(dir / "a.rar", {"new.txt"}, In(dir)), 0);
  const Layout after = ReadLayout(dir / "a.rar");
  ASSERT_EQ(after.blocks.size(), before.blocks.size() + 1);
  for (size_t i = 0; i < before.blocks.size(); i++) EXPECT_EQ(after.blocks[i].bytes, before.blocks[i].bytes);
  EXPECT_EQ(TestWithOurReader(dir / "a.rar", "password"), 0);
}

TEST(UpdateTest, EncryptedArchiveUpdatedWithItsPasswordStaysReadable) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(3000, 1));
  writer_test::WriteOptions w;
  w.inputPath = dir / "in";
  w.password = "secret";
  ASSERT_EQ(writer_test::WriteArchive(dir / "a.rar", {"a.txt"}, w), 0);
  WriteFileBytes(dir / "in/b.txt", TextBytes(5000, 2));
  ChangeOptions o = In(dir);
  o.password = "secret";
  ASSERT_EQ(AddFiles(dir / "a.rar", {"b.txt"}, o), 0);
  const Layout after = ReadLayout(dir / "a.rar");
  ASSERT_EQ(EntryNames(after), (std::vector<std::string>{"a.txt", "b.txt"}));
  // 0x0004 is the encryption bit of an entry's flags. Block 1 is the added b.txt, which must be
  // enciphered like its neighbour.
  EXPECT_NE(after.blocks[1].flags & 0x0004, 0);
  EXPECT_EQ(TestWithOurReader(dir / "a.rar", "secret"), 0);
  EXPECT_EQ(OracleVerify(dir / "a.rar", dir / "in", "secret").exitCode, 0);
}

}  // namespace

namespace {

// Returning 0 from a progress callback cancels, unlike the overwrite question, where 0 means
// replace.
int32_t RARFMT_CALL CancelProgress(HostValue, int32_t, int32_t) { return 0; }

TEST(UpdateTest, FailuresLeaveTheArchiveAsItWas) {
  struct Case {
    const char* what;
    bool damage;
    bool cancel;
    int status;
  };
  // Each failure is tried with all three kinds of change, since none of them may leave a
  // half-written archive or a work file.
  for (const Case c : {Case{"damaged", true, false, 9964}, Case{"cancelled", false, true, 2926}}) {
    for (const char* change : {"add", "delete", "mkdir"}) {
      TempDir dir;
      std::string archive = MakeArchive(dir);
      if (c.damage) {
        // The last entry's data ends before its header says.
        auto bytes = ReadFileBytes(archive);
        // Adding, deleting a.txt and making a directory do not concern the last entry, docs\c.txt,
        // yet each must refuse the archive because of it.
        bytes.resize(bytes.size() - 10);
        WriteFileBytes(archive, bytes);
      }
      // Taken after the damage, so a refused change must leave even the damaged bytes alone.
      const auto before = ReadFileBytes(archive);
      WriteFileBytes(dir / "in/d.txt", TextBytes(40000, 4));
      ChangeOptions o = In(dir);
      if (c.cancel) o.progress = CancelProgress;
      int status = std::string(change) == "add"      ? AddFiles(archive, {"d.txt"}, o)
                   : std::string(change) == "delete" ? change_test::DeleteEntries(archive, {"a.txt"}, o)
                                                     : change_test::MakeDirectory(archive, "new", o);
      // This change succeeds and alters the archive, so the comparison with the old bytes below
      // must be skipped.
      if (c.cancel && std::string(change) == "mkdir") {
        EXPECT_EQ(status, 0);  // nothing to cancel: no data is coded
        continue;
      }
      EXPECT_EQ(status, c.status) << c.what << " " << change;
      EXPECT_EQ(ReadFileBytes(archive), before) << c.what << " " << change;
      EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"a.rar", "in"})) << c.what << " " << change;
    }
  }
}

}  // namespace

namespace {

// Here the host value is the address of an int, which must outlive the call. Returning 0 would
// allow the replacement, so a question asked by mistake is counted and not hidden by a refusal.
int32_t RARFMT_CALL CountQuestions(HostValue host, FileDescription*, FileDescription*) {
  ++*reinterpret_cast<int*>(host);
  return 0;
}

TEST(UpdateTest, DirectoryNamedAgainKeepsItsEntryUnasked) {
  for (int solid : {0, 1}) {
    TempDir dir;
    WriteFileBytes(dir / "in/docs/c.txt", TextBytes(7000, 3));
    writer_test::WriteOptions w;
    w.inputPath = dir / "in";
    w.solid = solid;
    ASSERT_EQ(writer_test::WriteArchive(dir / "a.rar", {"docs", "docs\\c.txt"}, w), 0);
    const Layout before = ReadLayout(dir / "a.rar");
    WriteFileBytes(dir / "in/docs/e.txt", TextBytes(2000, 4));
    int questions = 0;
    ChangeOptions o = In(dir);
    o.okToReplace = CountQuestions;
    o.host = reinterpret_cast<HostValue>(&questions);
    ASSERT_EQ(AddFiles(dir / "a.rar", {"docs", "docs\\e.txt"}, o), 0);
    EXPECT_EQ(questions, 0);
    const Layout after = ReadLayout(dir / "a.rar");
    std::vector<std::string> names = EntryNames(after);
    // Order is left open, because a solid write may sort its files; the test is about which
    // entries exist.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "docs\\c.txt", "docs\\e.txt"})) << solid;
    // Shows that the directory's header was kept and not written again with fresh values.
    EXPECT_EQ(FindEntry(after, "docs")->bytes, FindEntry(before, "docs")->bytes) << solid;
    EXPECT_EQ(OracleVerify(dir / "a.rar", dir / "in").exitCode, 0);
  }
}

}  // namespace

namespace {

TEST(UpdateTest, AnArchiveEmptiedByDeletionTakesFilesAgain) {
  for (int solid : {0, 1}) {
    TempDir dir;
    const std::string archive = MakeArchive(dir, solid);
    ASSERT_EQ(change_test::DeleteEntries(archive, {"*.*"}), 0);
    // The archive itself must survive losing its last entry, or there would be nothing to add to.
    ASSERT_TRUE(EntryNames(ReadLayout(archive)).empty());
    // No entry tells the format: the host's setting (RAR 2.0 here) does.
    fs::remove_all(dir / "in/docs");
    // With docs and b.txt gone, the tree holds just a.txt, matching the single entry the oracle is
    // to find.
    fs::remove(dir / "in/b.txt");
    ASSERT_EQ(AddFiles(archive, {"a.txt"}, In(dir)), 0) << solid;
    const Layout after = ReadLayout(archive);
    ASSERT_EQ(EntryNames(after), (std::vector<std::string>{"a.txt"}));
    // 20 is the version number that RAR 2.0 entries carry.
    EXPECT_EQ(after.blocks[0].unpVer, 20);
    EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0) << solid;
  }
}

}  // namespace
