// rarfmt c: archive and entry comments written by the plug-in, read back by
// our reader and the independent ones, and kept by every change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;
using host_test::Rarfmt;
using testing_support::OracleList;
using testing_support::OracleVerify;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

// Two lines with umlauts, Cyrillic and a symbol, so both line breaks and non-ASCII text have to
// survive; the tests look for the second line in listings.
const std::string kText = "Archive comment\nZweite Zeile: größer, Снег ☃\n";

// The temporary tree and the archive inside it. `path` stays empty until MakeArchive sets it; `in`
// under `dir` later serves as the expected content for OracleVerify.
struct Archive {
  TempDir dir;
  std::string path;
};

// in/one.txt, in/sub/two.txt written with OPTIONS into out/a.rar.
void MakeArchive(Archive* a, const std::string& options = "") {
  WriteFileBytes(a->dir / "in/one.txt", TextBytes(20000, 1));
  WriteFileBytes(a->dir / "in/sub/two.txt", TextBytes(3000, 2));
  fs::create_directories(a->dir / "out");
  a->path = a->dir / "out/a.rar";
  // OPTIONS goes in unquoted so that the shell splits "-f 4 -s" into separate arguments, while
  // paths pass through Q. ASSERT_EQ needs a function returning void, hence the out parameter.
  ASSERT_EQ(RunCommand(host_test::Program() + " a -q " + options + " -C " + Q(a->dir / "in") + " " + Q(a->path) +
                       " one.txt sub < /dev/null").exitCode, 0);
}

// Sets the archive's comment, or that of ENTRY when one is named, and returns the exit code so
// that callers can expect a refusal too. The text travels in a file beside the archive, outside
// `in`, so the shell never touches its bytes and the tree used for verification stays unchanged.
int SetComment(const std::string& archive, const std::string& text, const std::string& entry = "") {
  const std::string file = archive + ".comment";
  WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
  const std::string where = entry.empty() ? "" : " --entry " + Q(entry);
  return RunCommand(Rarfmt("c " + Q(archive) + " -z " + Q(file) + where)).exitCode;
}

std::string Listing(const std::string& archive) { return RunCommand(Rarfmt("l -v " + Q(archive))).output; }

TEST(Comments, ArchiveCommentFromStandardInputReadByEveryReader) {
  for (const char* options : {"", "-s", "-f 4", "-f 4 -s"}) {
    Archive a;
    MakeArchive(&a, options);
    // No -z here: the text comes through the pipe. The '%s' format keeps printf from interpreting
    // anything in it or adding a newline.
    const auto set = RunCommand("printf '%s' " + Q(kText) + " | " + host_test::Program() + " c " + Q(a.path));
    ASSERT_EQ(set.exitCode, 0) << options << set.output;
    EXPECT_NE(Listing(a.path).find("  Zweite Zeile: größer, Снег ☃\n"), std::string::npos) << Listing(a.path);
    // The vendor's reader hands out the text as the archive holds it.
    const auto vendor = OracleList(a.path);
    // The output is matched in its escaped form: the newline in kText appears there as a backslash
    // followed by n.
    EXPECT_NE(vendor.output.find("\"comment\":\"Archive comment\\nZweite Zeile: größer, Снег ☃\\n\""),
              std::string::npos) << vendor.output;
    EXPECT_NE(OracleList(a.path, "7z").output.find("Characteristics = Comment"), std::string::npos);
    const auto verified = OracleVerify(a.path, a.dir / "in");
    EXPECT_EQ(verified.exitCode, 0) << options << verified.output;
  }
}

TEST(Comments, EntryCommentsReadByOurReaderAnd7zipAndUnar) {
  for (const char* options : {"", "-f 4"}) {
    Archive a;
    MakeArchive(&a, options);
    ASSERT_EQ(SetComment(a.path, "about one", "one.txt"), 0);
    // The second change has to leave the first entry's comment in place, since both are looked for
    // below.
    ASSERT_EQ(SetComment(a.path, "über two", "sub/two.txt"), 0);
    const std::string listing = Listing(a.path);
    // Matching the end of the name together with the following line ties each comment to its own
    // entry.
    EXPECT_NE(listing.find("one.txt\n              comment: about one\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("two.txt\n              comment: über two\n"), std::string::npos) << listing;
    EXPECT_EQ(RunCommand(Rarfmt("t " + Q(a.path))).exitCode, 0);
    EXPECT_NE(OracleList(a.path, "7z").output.find("Commented = +"), std::string::npos);
    // The vendor's engine fails every archive with entry comments of this
    // form, its own archiver's too (testing/oracle/README.md).
    const auto verified = OracleVerify(a.path, a.dir / "in", "", "7z,unar");
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
  }
  // Pins the exception described above: this fails once unrar no longer reports ERAR_BAD_DATA for
  // the fixture.
  EXPECT_NE(OracleVerify(testing_support::FixturePath("rar15-comment.rar"), "/nonexistent", "", "unrar")
                .output.find("ERAR_BAD_DATA"),
            std::string::npos);
}

TEST(Comments, KeptByEveryChange) {
  for (const char* options : {"", "-s", "-f 4 -s"}) {
    Archive a;
    MakeArchive(&a, options);
    // Both kinds of comment are set first, so that adding, making a directory and deleting each
    // rewrite an archive that already carries them.
    ASSERT_EQ(SetComment(a.path, kText), 0);
    ASSERT_EQ(SetComment(a.path, "about one", "one.txt"), 0);
    WriteFileBytes(a.dir / "in/new.txt", TextBytes(5000, 3));
    ASSERT_EQ(RunCommand(Rarfmt("a -q -C " + Q(a.dir / "in") + " " + Q(a.path) + " new.txt")).exitCode, 0);
    ASSERT_EQ(RunCommand(Rarfmt("mkdir " + Q(a.path) + " empty")).exitCode, 0);
    ASSERT_EQ(RunCommand(Rarfmt("d " + Q(a.path) + " sub/two.txt")).exitCode, 0);
    const std::string listing = Listing(a.path);
    EXPECT_NE(listing.find("  Zweite Zeile: größer, Снег ☃\n"), std::string::npos) << options << listing;
    EXPECT_NE(listing.find("one.txt\n              comment: about one\n"), std::string::npos) << options << listing;
    EXPECT_NE(listing.find("new.txt"), std::string::npos);
    EXPECT_EQ(listing.find("two.txt"), std::string::npos);
    // Brings the source tree in line with the changed archive before comparing: two.txt was
    // deleted and `empty` added, while new.txt is already there.
    fs::remove(a.dir / "in/sub/two.txt");
    fs::create_directories(a.dir / "in/empty");
    const auto verified = OracleVerify(a.path, a.dir / "in", "", "7z,unar");
    EXPECT_EQ(verified.exitCode, 0) << options << verified.output;
  }
}

TEST(Comments, EmptyTextRemovesAndTooLongIsRefused) {
  Archive a;
  MakeArchive(&a);
  // Taken before any comment is set, as the reference for the removal below.
  const std::vector<uint8_t> plain = ReadFileBytes(a.path);
  ASSERT_EQ(SetComment(a.path, kText), 0);
  ASSERT_EQ(SetComment(a.path, "x", "one.txt"), 0);
  ASSERT_EQ(SetComment(a.path, ""), 0);
  ASSERT_EQ(SetComment(a.path, "", "one.txt"), 0);
  // Without comments the archive is byte for byte what it was.
  EXPECT_EQ(ReadFileBytes(a.path), plain);
  const std::vector<uint8_t> before = ReadFileBytes(a.path);
  // The limit from both sides: 65510 bytes are refused with exit code 9 and leave the archive
  // untouched, 65509 are accepted and listed in full.
  EXPECT_EQ(SetComment(a.path, std::string(65510, 'c')), 9);
  EXPECT_EQ(ReadFileBytes(a.path), before);
  EXPECT_EQ(SetComment(a.path, std::string(65509, 'c')), 0);
  EXPECT_NE(Listing(a.path).find(std::string(65509, 'c')), std::string::npos);
  // The default readers can be used here because the entry comment is gone and only the archive
  // comment remains.
  EXPECT_EQ(OracleVerify(a.path, a.dir / "in").exitCode, 0);
  // Commenting a missing archive must fail without creating the file.
  EXPECT_NE(RunCommand(Rarfmt("c " + Q(a.dir / "missing.rar") + " -z /dev/null")).exitCode, 0);
  EXPECT_EQ(fs::exists(a.dir / "missing.rar"), false);
}

}  // namespace
