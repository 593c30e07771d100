// Deleting from and adding to archives of Unix entries: the entries kept
// keep their exact names, modes and links, solid or not.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "update/tests/change_harness.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFileText;

// The test packs Unix files and links with non-ASCII names, deletes one entry, adds another, and
// extracts the result with the command line tool. The helpers read modes and contents back from
// disk. ModeOf looks at a link itself rather than its target and gives 0 for a missing path, so a
// lost file fails the mode check.
unsigned ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

std::string Text(const std::string& path) {
  auto b = ReadFileBytes(path);
  return {b.begin(), b.end()};
}

TEST(NativeChanges, KeptEntriesKeepNamesModesAndLinks) {
  for (int solid : {0, 1}) {
    TempDir dir;
    WriteFileText(dir / "in/中文.txt", "private");
    WriteFileText(dir / "in/日本.txt", "goes");
    WriteFileText(dir / "in/café/résumé.sh", "#!/bin/sh\n");
    ASSERT_EQ(symlink("中文.txt", (dir / "in/link").c_str()), 0);
    ASSERT_EQ(symlink("/etc", (dir / "in/outside").c_str()), 0);  // kept as it is, though never extracted
    // Explicit modes, set before the archive is written, make the expected values independent of
    // the umask.
    chmod((dir / "in/中文.txt").c_str(), 0600);
    chmod((dir / "in/café/résumé.sh").c_str(), 0755);
    writer_test::WriteOptions w;
    w.inputPath = dir / "in";
    w.solid = solid;
    const std::string archive = dir / "a.rar";
    ASSERT_EQ(writer_test::WriteArchive(archive, {"中文.txt", "日本.txt", "café", "café\\résumé.sh", "link", "outside"}, w), 0);

    EXPECT_EQ(change_test::DeleteEntries(archive, {"日本.txt"}), 0) << solid;
    WriteFileText(dir / "in/new.txt", "added");
    change_test::ChangeOptions o;
    o.inputPath = dir / "in";
    EXPECT_EQ(change_test::AddFiles(archive, {"new.txt"}, o), 0) << solid;
    const change_test::Layout layout = change_test::ReadLayout(archive);
    // Six entries were written, one was deleted and one added, so the count is six again.
    EXPECT_EQ(change_test::EntryNames(layout).size(), 6u) << solid;
    const change_test::Block* outside = change_test::FindEntry(layout, "outside");
    ASSERT_NE(outside, nullptr) << solid;
    // The attributes hold the Unix mode: 0xF000 masks the file type, and 0xA000 is a symbolic
    // link.
    EXPECT_EQ(outside->attributes & 0xF000, 0xA000u) << solid;
    // The link target is the entry's data, stored as plain text at the end of the block.
    EXPECT_EQ(std::string(outside->bytes.end() - 4, outside->bytes.end()), "/etc") << solid;

    auto r = RunCommand("'" + testing_support::BinDir() + "/rarfmt' x '" + archive + "' -o '" + (dir / "out") + "'");
    // The refused link alone makes the exit code 1; the checks below show that the other entries
    // were still extracted.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("outside: not extracted"), std::string::npos) << r.output;
    EXPECT_EQ(Text(dir / "out/中文.txt"), "private") << solid;
    EXPECT_EQ(ModeOf(dir / "out/中文.txt"), 0600u) << solid;
    EXPECT_EQ(ModeOf(dir / "out/café/résumé.sh"), 0755u) << solid;
    // Compares the link's own text, without following it.
    EXPECT_EQ(fs::read_symlink(dir / "out/link").string(), "中文.txt") << solid;
    EXPECT_FALSE(fs::exists(dir / "out/日本.txt")) << solid;
    EXPECT_EQ(Text(dir / "out/new.txt"), "added") << solid;
  }
}

}  // namespace
