// Deleting entries and adding directory entries to an existing archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "update/tests/change_harness.h"

namespace {

namespace fs = std::filesystem;
using change_test::ChangeOptions;
using change_test::DeleteEntries;
using change_test::DirectoryNames;
using change_test::EntryNames;
using change_test::FindEntry;
using change_test::Layout;
using change_test::MakeDirectory;
using change_test::ReadLayout;
using change_test::TestWithOurReader;
using testing_support::FixturePath;
using testing_support::OracleVerify;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// a.txt, b.txt, docs (a directory entry), docs/c.txt, docs/d.bin.
std::string MakeArchive(const TempDir& dir, int solid = 0) {
  WriteFileBytes(dir / "in/a.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "in/b.txt", TextBytes(5000, 2));
  WriteFileBytes(dir / "in/docs/c.txt", TextBytes(7000, 3));
  WriteFileBytes(dir / "in/docs/d.bin", TextBytes(900, 4));
  writer_test::WriteOptions w;
  w.inputPath = dir / "in";
  w.solid = solid;
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. Names
  // inside the archive use backslashes, while the files on disk were written with slashes.
  EXPECT_EQ(writer_test::WriteArchive(dir / "a.rar", {"a.txt", "b.txt", "docs", "docs\\c.txt", "docs\\d.bin"}, w), 0);
  return dir / "a.rar";
}

// Every case runs on a fresh archive, once plain and once solid. The entry names are checked
// first, then the kept entries against the layout read before the change, and at last the whole
// archive by two readers.
TEST(DeleteTest, MasksSelectTheEntriesThatGo) {
  struct Case {
    std::vector<std::string> masks;
    std::vector<std::string> left;
  };
  // The names left are listed in sorted order, which the solid comparison relies on. Masks ignore
  // case, *.txt also reaches docs\c.txt, and *.* takes names without a dot. The mask docs\*.*
  // removes the docs entry too, whereas docs alone removes just that entry and leaves the files
  // below it. An empty mask list deletes nothing.
  const std::vector<Case> cases = {
      {{"b.txt"}, {"a.txt", "docs", "docs\\c.txt", "docs\\d.bin"}},
      {{"B.TXT"}, {"a.txt", "docs", "docs\\c.txt", "docs\\d.bin"}},
      {{"*.txt"}, {"docs", "docs\\d.bin"}},
      {{"docs\\*.*"}, {"a.txt", "b.txt"}},
      {{"docs\\c.txt", "a.txt"}, {"b.txt", "docs", "docs\\d.bin"}},
      {{"docs"}, {"a.txt", "b.txt", "docs\\c.txt", "docs\\d.bin"}},
      {{"*.*"}, {}},
      {{"nothing.here"}, {"a.txt", "b.txt", "docs", "docs\\c.txt", "docs\\d.bin"}},
      {{}, {"a.txt", "b.txt", "docs", "docs\\c.txt", "docs\\d.bin"}},
  };
  for (int solid : {0, 1}) {
    for (const Case& c : cases) {
      TempDir dir;
      const std::string archive = MakeArchive(dir, solid);
      const Layout before = ReadLayout(archive);
      ASSERT_EQ(DeleteEntries(archive, c.masks), 0);
      const Layout after = ReadLayout(archive);
      ASSERT_FALSE(after.broken);
      // A solid archive comes back in solid order.
      std::vector<std::string> names = EntryNames(after);
      if (solid == 1) std::sort(names.begin(), names.end());
      EXPECT_EQ(names, c.left) << solid << " " << (c.masks.empty() ? "" : c.masks[0]);
      // No temporary file may stay beside the archive, and a.rar must still exist even when *.*
      // has removed its last entry.
      EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"a.rar", "in"}));
      for (const auto& name : c.left) {
        const auto* kept = FindEntry(after, name);
        const auto* old = FindEntry(before, name);
        ASSERT_NE(kept, nullptr);
        // Not solid: byte for byte. Solid: recompressed, the same file.
        if (solid == 0) {
          EXPECT_EQ(kept->bytes, old->bytes) << name;
        } else {
          // Recompression may change the packed bytes, so a solid entry is compared by the
          // checksum of its contents and by the metadata that must survive the rebuild.
          EXPECT_EQ(kept->crc, old->crc) << name;
          EXPECT_EQ(kept->time, old->time) << name;
          EXPECT_EQ(kept->attributes, old->attributes) << name;
        }
      }
      // What the readers must find.
      TempDir expect;
      // Builds the tree a reader should extract, from the original inputs. A name that is no
      // regular file, here docs, becomes a directory. Parents are created for files as well, so
      // docs exists when its own entry was deleted but docs\c.txt was kept.
      for (const auto& name : c.left) {
        std::string path = name;
        for (char& ch : path) ch = ch == '\\' ? '/' : ch;
        if (fs::is_regular_file(dir / ("in/" + path))) {
          fs::create_directories(fs::path(expect / path).parent_path());
          fs::copy_file(dir / ("in/" + path), expect / path);
        } else {
          fs::create_directories(expect / path);
        }
      }
      EXPECT_EQ(TestWithOurReader(archive), 0);
      EXPECT_EQ(OracleVerify(archive, expect.path()).exitCode, 0);
    }
  }
}

// The host value carries the address of a countdown. With 1 the first call already returns 0 and
// cancels; with 2 the first call returns 1 and the second cancels. Once the count has run out,
// later calls return 0 as well.
int32_t RARFMT_CALL CancelAt(HostValue host, int32_t, int32_t) {
  auto* calls = reinterpret_cast<int*>(host);
  return --*calls > 0 ? 1 : 0;
}

TEST(DeleteTest, CancelLeavesTheArchiveAsItWas) {
  for (int solid : {0, 1}) {
    for (int at : {1, 2}) {
      TempDir dir;
      const std::string archive = MakeArchive(dir, solid);
      const auto before = ReadFileBytes(archive);
      // CancelAt counts this variable down, so each run needs a new one, and it has to outlive the
      // DeleteEntries call that uses its address.
      int calls = at;
      ChangeOptions o;
      o.progress = CancelAt;
      o.host = reinterpret_cast<HostValue>(&calls);
      EXPECT_EQ(DeleteEntries(archive, {"*.txt"}, o), 2926);
      // A cancelled delete must not have touched the archive, whether the cancel came at the first
      // progress call or the second.
      EXPECT_EQ(ReadFileBytes(archive), before);
      EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"a.rar", "in"}));
    }
  }
}

TEST(DeleteTest, PeerArchiveKeepsItsOtherBlocks) {
  TempDir dir;
  fs::copy_file(FixturePath("rar15-comment.rar"), dir / "a.rar");
  const Layout before = ReadLayout(dir / "a.rar");
  ASSERT_EQ(DeleteEntries(dir / "a.rar", {"file1.txt"}), 0);
  const Layout after = ReadLayout(dir / "a.rar");
  EXPECT_EQ(EntryNames(after), (std::vector<std::string>{"FILE2.TXT"}));
  // headSize covers everything up to the end of the main header, so a main header that lost or
  // gained bytes in the change would show here.
  EXPECT_EQ(after.headSize, before.headSize);
  EXPECT_EQ(FindEntry(after, "FILE2.TXT")->bytes, FindEntry(before, "FILE2.TXT")->bytes);
  EXPECT_EQ(TestWithOurReader(dir / "a.rar"), 0);
}

// Even a solid archive is not rebuilt for a directory entry: all earlier blocks must come back
// byte for byte, with one block more at the end.
TEST(DirectoryEntryTest, AddsOneEntryDatedNowAtTheEnd) {
  for (int solid : {0, 1}) {
    TempDir dir;
    const std::string archive = MakeArchive(dir, solid);
    const Layout before = ReadLayout(archive);
    ASSERT_EQ(MakeDirectory(archive, "docs\\sub"), 0);
    const Layout after = ReadLayout(archive);
    // Fatal, because the loop below indexes the new blocks by the old count.
    ASSERT_EQ(after.blocks.size(), before.blocks.size() + 1);
    for (size_t i = 0; i < before.blocks.size(); i++) EXPECT_EQ(after.blocks[i].bytes, before.blocks[i].bytes);
    const auto& added = after.blocks.back();
    EXPECT_EQ(added.name, "docs\\sub");
    // All three dictionary bits (0xE0) together mark a directory, on top of the 0x8000 that
    // entries carry. Method 0x30 means stored.
    EXPECT_EQ(added.flags, 0x80E0);
    EXPECT_EQ(added.unpVer, 20);
    EXPECT_EQ(added.method, 0x30);
    // This platform's form: a Unix directory mode, or the Windows attribute.
    EXPECT_EQ(added.attributes, added.hostOs == 3 ? 040755u : 0x10u);
    // The entry takes the current time, so the test can't expect a fixed value.
    EXPECT_NE(added.time, 0u);
    EXPECT_EQ(TestWithOurReader(archive), 0);
    // The expected tree needs the new directory too before it is compared with the archive.
    fs::create_directories(dir / "in/docs/sub");
    EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0);
  }
}

TEST(DirectoryEntryTest, RefusesNamesAndDirectoriesAlreadyThere) {
  struct Case {
    const char* name;
    const char* relative;
    int status;
  };
  // 8904 means the directory is already there, compared without case, so DOCS clashes with docs. A
  // file entry of the same name, a.txt, is no clash. 8906 covers a drive, wildcards, a forward
  // slash and the device names aux, con and prn, also with an extension or below a directory; nul
  // is accepted.
  for (const Case c : {Case{"docs", "", 8904}, Case{"DOCS", "", 8904}, Case{"a.txt", "", 0}, Case{"x", "docs", 0},
                       Case{"C:\\x", "", 8906}, Case{"a*b", "", 8906}, Case{"a?", "", 8906}, Case{"aux", "", 8906},
                       Case{"con.txt", "", 8906}, Case{"dir\\prn", "", 8906}, Case{"nul", "", 0},
                       Case{"a/b", "", 8906}}) {
    TempDir dir;
    const std::string archive = MakeArchive(dir);
    const auto before = ReadFileBytes(archive);
    ChangeOptions o;
    o.relativePath = c.relative;
    EXPECT_EQ(MakeDirectory(archive, c.name, o), c.status) << c.name;
    // Just the refused names must leave the bytes alone; the others add an entry. The check for
    // leftover files below applies to both.
    if (c.status != 0) {
      EXPECT_EQ(ReadFileBytes(archive), before) << c.name;
    }
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"a.rar", "in"})) << c.name;
  }
}

TEST(DirectoryEntryTest, RelativePathGoesInFront) {
  TempDir dir;
  const std::string archive = MakeArchive(dir);
  ChangeOptions o;
  o.relativePath = "base";
  ASSERT_EQ(MakeDirectory(archive, "x", o), 0);
  EXPECT_EQ(ReadLayout(archive).blocks.back().name, "base\\x");
  // The second attempt is refused because the check for an existing directory uses the joined name
  // base\x.
  EXPECT_EQ(MakeDirectory(archive, "x", o), 8904);
}

}  // namespace
