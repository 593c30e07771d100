// Changing RAR 1.5 archives: adding to them (copying kept entries, or
// rebuilding a solid one), deleting from them and adding directory entries;
// every result is read by the independent readers and by ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "update/tests/change_harness.h"

namespace {

namespace fs = std::filesystem;
using change_test::AddFiles;
using change_test::Block;
using change_test::ChangeOptions;
using change_test::DeleteEntries;
using change_test::EntryNames;
using change_test::FindEntry;
using change_test::GivePassword;
using change_test::Layout;
using change_test::MakeDirectory;
using change_test::ReadLayout;
using change_test::TestWithOurReader;
using testing_support::FixturePath;
using testing_support::OracleVerify;
using testing_support::RandomBytes;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// A solid archive asks for its password while it is extracted for the
// rebuild (one set beforehand is refused); new entries of an archive that is
// not solid take the password set beforehand.
ChangeOptions In(const TempDir& dir, int solid = 0, const std::string& password = "") {
  ChangeOptions o;
  o.format = 5;  // the archive's own format wins
  o.inputPath = dir / "in";
  if (!password.empty()) {
    if (!solid) o.password = password;
    o.cryptKey = GivePassword;
    o.host = reinterpret_cast<HostValue>(password.c_str());
  }
  return o;
}

// 7z reads no RAR 1.5 cipher.
std::string Engines(const std::string& password) { return password.empty() ? "" : "unrar,unar"; }

// A RAR 1.5 archive of text, a file that does not compress, an empty file
// and a directory, made from dir/in.
std::string MakeRar15(const TempDir& dir, int solid, const std::string& password = "") {
  WriteFileBytes(dir / "in/a.txt", TextBytes(30000, 1));
  WriteFileBytes(dir / "in/b.c", TextBytes(20000, 2));
  WriteFileBytes(dir / "in/noise.bin", RandomBytes(5000, 3));
  WriteFileBytes(dir / "in/empty.txt", {});
  WriteFileBytes(dir / "in/docs/c.txt", TextBytes(9000, 6));
  writer_test::WriteOptions w;
  w.format = 4;
  w.inputPath = dir / "in";
  w.solid = solid;
  w.password = password;
  EXPECT_EQ(writer_test::WriteArchive(dir / "a.rar", {"a.txt", "b.c", "noise.bin", "empty.txt", "docs", "docs\\c.txt"}, w),
            0);
  return dir / "a.rar";
}

void ExpectReadable(const TempDir& dir, const std::string& expected, const std::string& password = "") {
  EXPECT_EQ(TestWithOurReader(dir / "a.rar", password), 0);
  auto verdict = OracleVerify(dir / "a.rar", expected, password, Engines(password));
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

void ExpectRar15Entries(const Layout& layout) {
  ASSERT_FALSE(layout.broken);
  for (const Block& b : layout.blocks) {
    if (b.type == 0x74) {
      EXPECT_EQ(b.unpVer, 15) << b.name;
    }
  }
}

// In a solid archive the compressed files come first, as one chain; what
// has no compressed data follows it.
void ExpectChainFirst(const Layout& layout) {
  bool chainOver = false;
  int inChain = 0;
  for (const Block& b : layout.blocks) {
    if (b.type != 0x74) continue;
    const bool compressed = b.method != 0x30 && b.unpSize > 0 && (b.flags & 0xE0) != 0xE0;
    if (!compressed) chainOver = true;
    EXPECT_FALSE(compressed && chainOver) << b.name << " follows an entry outside the chain";
    if (compressed) {
      EXPECT_EQ(b.flags & 0x10, inChain++ == 0 ? 0 : 0x10) << b.name;
    } else {
      EXPECT_EQ(b.flags & 0x10, 0) << b.name;
    }
  }
}

struct Variant {
  int solid;
  const char* password;
};
void PrintTo(const Variant& c, std::ostream* os) {
  *os << (c.solid ? "solid" : "not solid") << (c.password != nullptr ? ", password" : "");
}

class Rar15ChangeTest : public ::testing::TestWithParam<Variant> {};

TEST_P(Rar15ChangeTest, AddingKeepsEveryEntryAndReadsEverywhere) {
  const Variant v = GetParam();
  TempDir dir;
  MakeRar15(dir, v.solid, v.password);
  const Layout before = ReadLayout(dir / "a.rar");
  WriteFileBytes(dir / "in/new.txt", TextBytes(12000, 1));
  WriteFileBytes(dir / "in/b.c", TextBytes(21000, 9));  // replaced
  ASSERT_EQ(AddFiles(dir / "a.rar", {"new.txt", "b.c"}, In(dir, v.solid, v.password)), 0);
  const Layout after = ReadLayout(dir / "a.rar");
  ExpectRar15Entries(after);
  if (v.solid) ExpectChainFirst(after);
  for (const Block& old : before.blocks) {
    if (old.type != 0x74 || old.name == "b.c") continue;
    const Block* kept = FindEntry(after, old.name);
    ASSERT_NE(kept, nullptr) << old.name;
    EXPECT_EQ(kept->crc, old.crc) << old.name;
    EXPECT_EQ(kept->time, old.time) << old.name;
    // Without a rebuild the kept entries are the same bytes.
    if (!v.solid) {
      EXPECT_EQ(kept->bytes, old.bytes) << old.name;
    }
  }
  ASSERT_NE(FindEntry(after, "new.txt"), nullptr);
  EXPECT_EQ(FindEntry(after, "new.txt")->method, 0x32);  // the archive's type 1
  ExpectReadable(dir, dir / "in", v.password);
}

TEST_P(Rar15ChangeTest, DeletingLeavesTheRestReadable) {
  const Variant v = GetParam();
  TempDir dir;
  MakeRar15(dir, v.solid, v.password);
  ASSERT_EQ(DeleteEntries(dir / "a.rar", {"a.txt", "noise.bin"}, In(dir, v.solid, v.password)), 0);
  const Layout after = ReadLayout(dir / "a.rar");
  ExpectRar15Entries(after);
  if (v.solid) ExpectChainFirst(after);
  EXPECT_EQ(FindEntry(after, "a.txt"), nullptr);
  EXPECT_EQ(FindEntry(after, "noise.bin"), nullptr);
  EXPECT_NE(FindEntry(after, "docs\\c.txt"), nullptr);
  fs::remove(dir / "in/a.txt");
  fs::remove(dir / "in/noise.bin");
  ExpectReadable(dir, dir / "in", v.password);
}

TEST_P(Rar15ChangeTest, DirectoryEntryGoesAtTheEnd) {
  const Variant v = GetParam();
  TempDir dir;
  MakeRar15(dir, v.solid, v.password);
  ASSERT_EQ(MakeDirectory(dir / "a.rar", "later\\deeper", In(dir, v.solid, v.password)), 0);
  const Layout after = ReadLayout(dir / "a.rar");
  ExpectRar15Entries(after);
  ASSERT_FALSE(after.blocks.empty());
  const Block& last = after.blocks.back();
  EXPECT_EQ(last.name, "later\\deeper");
  EXPECT_EQ(last.flags, 0x80E0);
  fs::create_directories(dir / "in/later/deeper");
  ExpectReadable(dir, dir / "in", v.password);
}

INSTANTIATE_TEST_SUITE_P(Variants, Rar15ChangeTest,
                         ::testing::Values(Variant{0, ""}, Variant{1, ""}, Variant{0, "pass word"},
                                           Variant{1, "pass word"}),
                         [](const ::testing::TestParamInfo<Variant>& p) {
                           return std::string(p.param.solid ? "solid" : "plain") +
                                  (p.param.password[0] != '\0' ? "_password" : "");
                         });

// An archive from another RAR 1.5 writer takes new entries of its own kind.
TEST(Rar15ChangeTest, PeerArchiveTakesANewEntry) {
  TempDir dir;
  fs::copy_file(FixturePath("rar15-comment.rar"), dir / "a.rar");
  WriteFileBytes(dir / "in/new.txt", TextBytes(1000, 1));
  ASSERT_EQ(AddFiles(dir / "a.rar", {"new.txt"}, In(dir)), 0);
  const Layout after = ReadLayout(dir / "a.rar");
  ASSERT_NE(FindEntry(after, "new.txt"), nullptr);
  EXPECT_EQ(FindEntry(after, "new.txt")->unpVer, 15);
  EXPECT_EQ(TestWithOurReader(dir / "a.rar"), 0);
}

}  // namespace
