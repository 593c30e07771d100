// The command line as users of other archivers write it: help, usage
// errors, masks and exclusions, what a is given, damaged entries, p and the
// listing's details. Tables of cases; each run as a script runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/tests/host_command.h"
#include "testing/terminal_session.h"
#include "testing/test_support.h"
#include "testing/unprivileged.h"

namespace {

using host_test::Q;
using host_test::Rarfmt;

namespace fs = std::filesystem;
using testing_support::FixturePath;
using testing_support::OracleVerify;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// The files below root, relative, '/'-separated; directories with a trailing '/'.
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> names;
  // A run that extracts nothing may not create its output directory. The iterator would throw on a
  // missing path, so that case counts as an empty tree.
  if (!fs::exists(root)) return names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(e.path(), root).string();
    // The trailing slash is the only mark of a directory in the set; FilesOf and the checks for
    // flat output depend on it.
    names.insert(e.is_directory() ? name + "/" : name);
  }
  return names;
}

// Used where only the selected files matter and not the directories made to hold them.
std::set<std::string> FilesOf(const std::set<std::string>& tree) {
  std::set<std::string> files;
  for (const std::string& n : tree)
    if (n.back() != '/') files.insert(n);
  return files;
}

// docs/a.txt docs/sub/b.txt src/c.cpp readme NOTES.TXT, and an archive of them.
std::string MakeArchive(const TempDir& dir, const std::string& options = "") {
  WriteFileBytes(dir / "in/docs/a.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "in/docs/sub/b.txt", TextBytes(2000, 2));
  WriteFileBytes(dir / "in/src/c.cpp", TextBytes(1000, 3));
  WriteFileBytes(dir / "in/readme", TextBytes(500, 4));
  WriteFileBytes(dir / "in/NOTES.TXT", TextBytes(700, 5));
  // The options become part of the file name, as in "t-s -P pw.rar", so the name can contain
  // spaces and has to be quoted in every command.
  const std::string archive = dir / ("t" + options + ".rar");
  auto r = RunCommand(Rarfmt("a -q " + options + " " + Q(archive) + " -C " + Q(dir / "in") +
                             " docs src readme NOTES.TXT"));
  // Only EXPECT is possible in a function that returns a value, so after a failure the test runs
  // on with whatever archive there is.
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return archive;
}

TEST(CommandLine, EveryCommandHasHelpWithItsOptions) {
  struct Case {
    const char* command;
    std::vector<const char*> mentions;
  };
  const Case cases[] = {
      {"a", {"-f, --format rar20|rar15|rar5", "-d KB", "-m 0..4", "-s", "-e", "-r-", "-x MASK", "-P PASSWORD", "-p", "-C DIR", "-q", "-y, -n", "--move", "--sfx", "-v SIZE"}},
      {"u", {"newer", "rarfmt help a"}},
      {"f", {"Freshens", "not added"}},
      {"l", {"-v", "-x MASK", "-P PASSWORD", "MASK"}},
      {"x", {"-o DIR", "-y, -n", "-x MASK", "-P PASSWORD", "damaged"}},
      {"e", {"-o DIR", "-y, -n", "-x MASK", "no directory"}},
      {"t", {"-x MASK", "-P PASSWORD", "writes nothing"}},
      {"p", {"NAME", "standard output", "-P PASSWORD"}},
      {"d", {"MASK...", "-x MASK", "-P PASSWORD", "At least one mask is needed"}},
      {"mkdir", {"NAME"}},
      {"sfx", {"OUTPUT", "-v SIZE", "--plain", "--dest DIR"}},
      {"info", {"solid", "volume", "unpack version"}},
      {"help", {"COMMAND"}},
  };
  for (const Case& c : cases) {
    // All three ways to ask for help must succeed and start with the same usage line.
    for (const std::string& asked : {std::string("help ") + c.command, std::string(c.command) + " --help",
                                     std::string(c.command) + " -h"}) {
      auto r = RunCommand(Rarfmt(asked));
      EXPECT_EQ(r.exitCode, 0) << asked << "\n" << r.output;
      // rfind with position 0 can match only at the very beginning, so this tests that the output
      // starts with the usage line.
      EXPECT_EQ(r.output.rfind(std::string("usage: rarfmt ") + c.command, 0), 0u) << asked << "\n" << r.output;
      for (const char* mention : c.mentions) EXPECT_NE(r.output.find(mention), std::string::npos) << asked << ": " << mention;
    }
  }
  auto all = RunCommand(Rarfmt("--help"));
  EXPECT_EQ(all.exitCode, 0);
  // The two spaces before and the one after make sure the command is found as an item of the list
  // and not as a letter inside some word.
  for (const Case& c : cases) EXPECT_NE(all.output.find(std::string("  ") + c.command + " "), std::string::npos) << c.command;
  EXPECT_NE(all.output.find("--version"), std::string::npos);
  // Every exit code the commands end with.
  for (const char* code : {"0 done", "5 cancelled", "7 damaged", "10 a volume", "11 another change", "64 usage", "70 no plug-in"})
    EXPECT_NE(all.output.find(code), std::string::npos) << code;
  // d without a mask is a usage error, so its help must not carry the sentence that promises every
  // entry.
  EXPECT_EQ(RunCommand(Rarfmt("help d")).output.find("Without masks every entry is taken"), std::string::npos);
}

TEST(CommandLine, UsageErrorsAndArchiveNamesHaveTheirOwnSentences) {
  TempDir dir;
  const std::string archive = MakeArchive(dir);
  // Three bytes that form no RAR archive, under a name that suggests one: the content decides and
  // not the suffix.
  WriteFileBytes(dir / "text.rar", {'n', 'o', 't'});
  struct Case {
    std::string arguments;
    int exitCode;
    const char* message;
  };
  // The exit codes fall into kinds: 64 for a wrong command line, 2 for a missing archive, 3 for a
  // directory in its place, 8 for a file of another format.
  const Case cases[] = {
      {"", 64, "usage: rarfmt COMMAND"},
      {"frobnicate", 64, "there is no command 'frobnicate'"},
      {"help frobnicate", 64, "there is no command 'frobnicate'"},
      {"x", 64, "an archive name is needed"},
      {"l " + Q(archive) + " -Q", 64, "unknown or incomplete option '-Q'"},
      {"x " + Q(archive) + " -o", 64, "unknown or incomplete option '-o'"},
      {"p " + Q(archive), 64, "name the file to print"},
      {"a " + Q(dir / "new.rar"), 64, "at least one file"},
      {"t " + Q(dir / "missing.rar"), 2, "missing.rar: no such archive"},
      {"x " + Q(dir / "in"), 3, "is a directory, not an archive"},
      {"l " + Q(dir / "text.rar"), 8, "not a RAR archive"},
      {"a " + Q(dir / "in") + " " + Q(dir / "in/readme"), 3, "is a directory; name the archive to create"},
  };
  for (const Case& c : cases) {
    auto r = RunCommand(Rarfmt(c.arguments));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
    // Holds for each case, whatever its exit code: the plug-in's number appears only on request.
    EXPECT_EQ(r.output.find("(status "), std::string::npos) << "a raw status without -v: " << r.output;
  }
  // -v adds the plug-in's status number.
  auto verbose = RunCommand(Rarfmt("t -v " + Q(dir / "text.rar")));
  EXPECT_NE(verbose.output.find("(status 9970)"), std::string::npos) << verbose.output;
}

TEST(CommandLine, MasksAndExclusionsAsUsersWriteThem) {
  TempDir dir;
  const std::string archive = MakeArchive(dir);
  struct Case {
    std::string selection;
    int exitCode;
    std::set<std::string> files;
  };
  // The five files differ in depth, suffix and letter case, so each mask below picks a set of its
  // own.
  const std::set<std::string> all = {"docs/a.txt", "docs/sub/b.txt", "src/c.cpp", "readme", "NOTES.TXT"};
  const Case cases[] = {
      {"", 0, all},
      {"'*'", 0, all},
      {"'*.txt'", 0, {"docs/a.txt", "docs/sub/b.txt", "NOTES.TXT"}},
      {"'docs/*'", 0, {"docs/a.txt", "docs/sub/b.txt"}},
      {"docs", 0, {"docs/a.txt", "docs/sub/b.txt"}},
      {"docs/sub/b.txt", 0, {"docs/sub/b.txt"}},
      {"'?eadme'", 0, {"readme"}},
      {"'*' -x '*.txt'", 0, {"src/c.cpp", "readme"}},
      {"-x docs", 0, {"src/c.cpp", "readme", "NOTES.TXT"}},
      {"'docs/*' -x docs/sub", 0, {"docs/a.txt"}},
      {"readme nothing", 2, {"readme"}},
      {"nothing", 2, {}},
  };
  for (const Case& c : cases) {
    const std::string out = dir / "out";
    // Files from the previous case would otherwise be counted as extracted by this one.
    fs::remove_all(out);
    auto r = RunCommand(Rarfmt("x " + Q(archive) + " -o " + Q(out) + " " + c.selection));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.selection << "\n" << r.output;
    EXPECT_EQ(FilesOf(Tree(out)), c.files) << c.selection << "\n" << r.output;
    // In both cases with this exit code the unmatched mask is the word nothing, so one fixed
    // sentence serves for both.
    if (c.exitCode == 2) {
      EXPECT_NE(r.output.find("no entry matches 'nothing'"), std::string::npos) << r.output;
    }
    // t has to pick entries by the same rules as x, so it gets the same selection and must end
    // with the same exit code.
    auto t = RunCommand(Rarfmt("t " + Q(archive) + " " + c.selection));
    EXPECT_EQ(t.exitCode, c.exitCode) << c.selection << "\n" << t.output;
    if (c.exitCode == 0) {
      EXPECT_NE(t.output.find("all OK"), std::string::npos) << t.output;
    }
  }
}

TEST(CommandLine, EMakesNoDirectories) {
  TempDir dir;
  const std::string archive = MakeArchive(dir);
  // Run once for the whole archive and once for a directory mask, which must not bring its
  // directory along.
  for (const std::string& selection : {std::string(""), std::string("docs")}) {
    const std::string out = dir / "flat";
    fs::remove_all(out);
    auto r = RunCommand(Rarfmt("e " + Q(archive) + " -o " + Q(out) + " " + selection));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::set<std::string> tree = Tree(out);
    // One test covers two mistakes: a directory has a trailing slash in the set, and a file below
    // one has a slash in its name.
    for (const std::string& name : tree) EXPECT_EQ(name.find('/'), std::string::npos) << selection << ": " << name;
    // b.txt comes from docs/sub, two levels down, and must arrive under its last name part alone.
    EXPECT_EQ(tree.count("b.txt"), 1u) << selection;
  }
}

// The archive is solid and encrypted, so nothing of the other entries in the stream may slip into
// the output.
TEST(CommandLine, PrintWritesTheFileAloneToStandardOutput) {
  TempDir dir;
  const std::string archive = MakeArchive(dir, "-s -P pw");
  const std::vector<uint8_t> expected = ReadFileBytes(dir / "in/docs/sub/b.txt");
  // Standard error is kept out of the captured output.
  auto r = RunCommand("( " + Rarfmt("p " + Q(archive) + " -P pw docs/sub/b.txt") + " 2> /dev/null )");
  EXPECT_EQ(r.exitCode, 0);
  // Compared inside EXPECT_TRUE so that a failure prints only the size and not two thousand bytes
  // of each side.
  EXPECT_TRUE(std::vector<uint8_t>(r.output.begin(), r.output.end()) == expected) << r.output.size();
  auto missing = RunCommand(Rarfmt("p " + Q(archive) + " -P pw nothing"));
  EXPECT_EQ(missing.exitCode, 2) << missing.output;
  // With a wrong password not one byte may reach standard output, since a program reading the pipe
  // would take it for content.
  auto wrong = RunCommand("( " + Rarfmt("p " + Q(archive) + " -P nope docs/a.txt") + " 2> /dev/null )");
  EXPECT_EQ(wrong.exitCode, 7);
  EXPECT_EQ(wrong.output, "");
}

// Writes the archive, flips a byte inside the data of the entry named, and
// returns the damaged copy's name.
std::string DamageEntry(const TempDir& dir, const std::string& archive, const std::string& entry) {
  std::vector<uint8_t> bytes = ReadFileBytes(archive);
  // Finds the first place where the name occurs, which is taken for the entry's header. The byte
  // to flip lies 100 bytes past the end of the name, so the packed data has to be longer than
  // that; the 20000-byte texts used here are meant to provide it.
  auto at = std::search(bytes.begin(), bytes.end(), entry.begin(), entry.end());
  EXPECT_NE(at, bytes.end());
  // EXPECT does not end the function, so this return keeps the iterator from being moved and read
  // past the end.
  if (at == bytes.end()) return archive;
  *(at + static_cast<long>(entry.size()) + 100) ^= 0x55;
  const std::string damaged = dir / ("damaged-" + fs::path(archive).filename().string());
  WriteFileBytes(damaged, bytes);
  return damaged;
}

TEST(CommandLine, DamagedEntriesAreNamedAndTheOthersRead) {
  TempDir dir;
  WriteFileBytes(dir / "in/one.txt", TextBytes(20000, 11));
  WriteFileBytes(dir / "in/two.txt", TextBytes(20000, 12));
  WriteFileBytes(dir / "in/three.txt", TextBytes(20000, 13));
  // The same damage is done to both kinds of archive, because its reach differs: one entry in a
  // plain archive, the rest of the stream in a solid one.
  for (const char* options : {"-m3", "-m3 -s"}) {
    SCOPED_TRACE(options);
    const std::string archive = dir / "a.rar";
    // An archive left from the first round would be updated instead of created anew.
    fs::remove(archive);
    ASSERT_EQ(RunCommand(Rarfmt(std::string("a -q ") + options + " " + Q(archive) + " -C " + Q(dir / "in") +
                                " one.txt two.txt three.txt")).exitCode, 0);
    // The middle entry in archive order.
    auto listing = RunCommand(Rarfmt("l " + Q(archive)));
    std::vector<std::pair<size_t, std::string>> order;
    // Sorting by the position in the listing yields the archive's own order, which need not be the
    // order of the names on the command line.
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) order.push_back({listing.output.find(name), name});
    std::sort(order.begin(), order.end());
    // The middle entry has a neighbour on each side: the one before it must always survive, the
    // one after it only in a plain archive.
    const std::string middle = order[1].second;
    const std::string damaged = DamageEntry(dir, archive, middle);
    const bool solid = std::string(options).find("-s") != std::string::npos;

    const std::string out = dir / "out";
    fs::remove_all(out);
    auto x = RunCommand(Rarfmt("x " + Q(damaged) + " -o " + Q(out)));
    EXPECT_EQ(x.exitCode, 7) << x.output;
    EXPECT_NE(x.output.find(middle + ": the data is damaged"), std::string::npos) << x.output;
    std::set<std::string> expected = {order[0].second};
    // In a solid archive later entries are decoded with the help of earlier data, so the one after
    // the damage is lost too.
    if (!solid) expected.insert(order[2].second);
    // The damaged entry is not in the expected set, so a half-written file left in the output
    // would fail here.
    EXPECT_EQ(Tree(out), expected) << x.output;
    for (const std::string& name : expected) EXPECT_TRUE(ReadFileBytes(out + "/" + name) == ReadFileBytes(dir / ("in/" + name)));
    if (solid) {
      EXPECT_NE(x.output.find("the solid stream breaks at " + middle), std::string::npos) << x.output;
    }

    auto t = RunCommand(Rarfmt("t " + Q(damaged)));
    EXPECT_EQ(t.exitCode, 7) << t.output;
    EXPECT_NE(t.output.find(middle + ": the data is damaged"), std::string::npos) << t.output;
    // In a plain archive testing goes on past the damage and counts all three entries; in a solid
    // one it reports where the stream breaks.
    EXPECT_NE(t.output.find(solid ? "the solid stream breaks" : "3 entries tested, 1 damaged"), std::string::npos)
        << t.output;
  }
}

TEST(CommandLine, AddTakesTheDirectoryItselfExclusionsAndNoRecursion) {
  TempDir dir;
  WriteFileBytes(dir / "in/top.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "in/skip.log", TextBytes(300, 2));
  WriteFileBytes(dir / "in/sub/deep.txt", TextBytes(2000, 3));
  WriteFileBytes(dir / "in/sub/more/deeper.txt", TextBytes(1000, 4));
  struct Case {
    std::string arguments;  // after the archive name
    std::string from;       // where rarfmt runs ("" = dir/in via -C)
    std::set<std::string> tree;
  };
  const std::set<std::string> everything = {"top.txt", "skip.log", "sub/", "sub/deep.txt", "sub/more/",
                                            "sub/more/deeper.txt"};
  // The first two cases name the same directory, once by running in it and once through -C, and
  // must give the same tree. Excluding sub/more drops the directory with its content. With -r- the
  // argument . takes only the files directly in it, while sub brings its own entry and its direct
  // files but not sub/more.
  const Case cases[] = {
      {".", "in", everything},
      {"-C " + Q(dir / "in") + " .", "", everything},
      {"-C " + Q(dir / "in") + " ./sub/", "", {"sub/", "sub/deep.txt", "sub/more/", "sub/more/deeper.txt"}},
      {"-C " + Q(dir / "in") + " . -x '*.log' -x sub/more", "", {"top.txt", "sub/", "sub/deep.txt"}},
      {"-r- -C " + Q(dir / "in") + " .", "", {"top.txt", "skip.log"}},
      {"-r- -C " + Q(dir / "in") + " sub", "", {"sub/", "sub/deep.txt"}},
  };
  for (const Case& c : cases) {
    const std::string archive = dir / "a.rar";
    fs::remove(archive);
    // The archive is written beside in and not inside it, so adding . cannot come across the
    // archive itself.
    const std::string where = c.from.empty() ? dir.path() : dir / c.from;
    auto r = RunCommand("cd " + Q(where) + " && " + Rarfmt("a -q " + Q(archive) + " " + c.arguments));
    ASSERT_EQ(r.exitCode, 0) << c.arguments << "\n" << r.output;
    const std::string out = dir / "out";
    fs::remove_all(out);
    ASSERT_EQ(RunCommand(Rarfmt("x " + Q(archive) + " -o " + Q(out))).exitCode, 0);
    // Directories are compared here as well, because -r- and the exclusions also decide which
    // directory entries are written.
    EXPECT_EQ(Tree(out), c.tree) << c.arguments;
    // Compares with the tree rarfmt has just extracted, so the other readers must find the same
    // files as it did.
    auto verdict = OracleVerify(archive, out);
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
  }
}

// A file that cannot be read is named and left out; the rest is archived and
// the exit code says so.
TEST(CommandLine, AddSkipsAnUnreadableFileAndGoesOn) {
  std::string as, reason;
  // Root may read a file whatever its permission bits say, so the command has to run as another
  // user. Where that cannot be arranged the test is skipped with the reason.
  if (!testing_support::UnprivilegedPrefix(&as, &reason)) GTEST_SKIP() << reason;
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "in/secret.txt", TextBytes(3000, 2));
  WriteFileBytes(dir / "in/z.txt", TextBytes(3000, 3));
  // The other user must be able to enter the temporary directory and create the archive in it.
  testing_support::OpenToEveryone(dir.path());
  // The order matters: the first chmod covers secret.txt too, and the second then takes all its
  // permissions away.
  RunCommand("chmod 644 " + Q(dir / "in") + "/*.txt && chmod 000 " + Q(dir / "in/secret.txt"));
  as += " ";
  const std::string archive = dir / "a.rar";
  auto r = RunCommand("cd " + Q(dir / "in") + " && " + as + Rarfmt("a -q " + Q(archive) + " ."));
  // Exit code 1 means that an archive was written but something was left out of it.
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("secret.txt: cannot be read (Permission denied); skipped"), std::string::npos) << r.output;
  // The comparison needs a tree of its own, because in still holds the file that was skipped.
  WriteFileBytes(dir / "expected/a.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "expected/z.txt", TextBytes(3000, 3));
  auto verdict = OracleVerify(archive, dir / "expected");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// A file of 2 GB or more does not fit a RAR 2.0 entry: it is named and left
// out before anything is read (the file here is sparse).
TEST(CommandLine, AddLeavesOutAFileTooLargeForAnEntry) {
  TempDir dir;
  WriteFileBytes(dir / "in/small.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "in/huge.bin", {});
  // 2^31 = 2147483648 bytes, one more than a signed 32-bit size can express. The shift is done in
  // 64 bits, as a plain int would overflow.
  fs::resize_file(dir / "in/huge.bin", uint64_t{1} << 31);
  const std::string archive = dir / "a.rar";
  auto r = RunCommand(Rarfmt("a -q " + Q(archive) + " -C " + Q(dir / "in") + " small.txt huge.bin"));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("huge.bin: is 2 GB or larger, more than a RAR 2.0 entry holds; skipped"), std::string::npos)
      << r.output;
  WriteFileBytes(dir / "expected/small.txt", TextBytes(3000, 1));
  auto verdict = OracleVerify(archive, dir / "expected");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

TEST(CommandLine, ListShowsCommentsTechnicalDetailsAndHonestTotals) {
  const std::string archive = FixturePath("rar202-comment-psw.rar");
  auto plain = RunCommand(Rarfmt("l " + Q(archive)));
  EXPECT_EQ(plain.exitCode, 0) << plain.output;
  // The archive comment stands on a line of its own, indented by two spaces below its heading.
  EXPECT_NE(plain.output.find("Comment:\n  RARcomment\n"), std::string::npos) << plain.output;
  EXPECT_NE(plain.output.find("2 files"), std::string::npos) << plain.output;
  auto technical = RunCommand(Rarfmt("l -v " + Q(archive)));
  EXPECT_EQ(technical.exitCode, 0) << technical.output;
  // Fixed values from this fixture, which the detailed listing must show, together with the
  // comment of each of the two files.
  for (const char* detail : {"7A197DBA", "785FC3E3", "MS-DOS", "0x33", "0x800C", "comment: file1comment",
                             "comment: file2comment"})
    EXPECT_NE(technical.output.find(detail), std::string::npos) << detail << "\n" << technical.output;
  auto none = RunCommand(Rarfmt("l " + Q(archive) + " nothing"));
  // A mask without a match still prints the totals line with 0 files, and the exit code reports
  // the miss.
  EXPECT_EQ(none.exitCode, 2) << none.output;
  EXPECT_NE(none.output.find("0 files"), std::string::npos) << none.output;
  auto one = RunCommand(Rarfmt("l " + Q(archive) + " file1.txt"));
  // The totals cover the selected file alone. Its 7 bytes take up 32 in the archive, and 32 * 100
  // / 7 gives 457: a ratio above 100% is shown as it is.
  EXPECT_NE(one.output.find("           7           32  457%  1 file\n"), std::string::npos) << one.output;
}

}  // namespace

namespace {

// What cannot be found is named and the rest is archived (exit code 1);
// only when nothing named is there is nothing written (exit code 2).
TEST(CommandLine, AddArchivesWhatIsThereAndNamesWhatIsNot) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(700, 1));
  auto some = RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(dir / "some.rar") + " a.txt nosuch"));
  // The missing name does not stop the run, but it keeps the exit code from being 0.
  EXPECT_EQ(some.exitCode, 1) << some.output;
  EXPECT_NE(some.output.find("nosuch: no such file or directory; skipped"), std::string::npos) << some.output;
  EXPECT_EQ(OracleVerify(dir / "some.rar", dir / "in").exitCode, 0);
  auto none = RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(dir / "none.rar") + " nosuch other"));
  EXPECT_EQ(none.exitCode, 2) << none.output;
  // Not even an empty archive may remain when none of the names exists.
  EXPECT_FALSE(fs::exists(dir / "none.rar"));
}

// The summary counts in words that agree with the number, and a change
// does not set the whole archive against the new files alone.
TEST(CommandLine, TheSummaryOfAddSaysWhatWasWritten) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(700, 1));
  WriteFileBytes(dir / "in/b.txt", TextBytes(900, 2));
  const std::string archive = dir / "a.rar";
  const std::string in = " -C " + Q(dir / "in") + " " + Q(archive);
  // Runs on a terminal because the summary is not printed without one. One entry must read "1
  // entry", not "1 entries".
  auto first = testing_support::RunOnTerminal(host_test::Program() + " a" + in + " a.txt", {}, 30);
  EXPECT_NE(first.output.find(": 1 entry, 700 bytes -> "), std::string::npos) << first.output;
  // With -n the entry a.txt stays, so only the 900 bytes of b.txt count as written; the size of
  // the whole archive is given separately.
  auto change = testing_support::RunOnTerminal(host_test::Program() + " a -n" + in + " a.txt b.txt", {}, 30);
  EXPECT_NE(change.output.find(": 1 entry written (900 bytes of files); the archive is now "), std::string::npos)
      << change.output;
  EXPECT_NE(change.output.find(": 1 entry kept as it was"), std::string::npos) << change.output;
}

}  // namespace

namespace {

// Without -P and without a terminal to ask on, a password is asked for once
// and the run ends there: no damage reported for every entry.
TEST(CommandLine, AMissingPasswordIsSaidOnceWithoutATerminal) {
  TempDir dir;
  // Four encrypted entries, so a message repeated for each of them would show up in the count
  // below.
  for (int i = 0; i < 4; i++) WriteFileBytes(dir / ("in/f" + std::to_string(i) + ".txt"), TextBytes(3000, static_cast<uint32_t>(i)));
  for (const char* solid : {"", "-s"}) {
    const std::string archive = dir / (std::string("e") + solid + ".rar");
    ASSERT_EQ(RunCommand(Rarfmt(std::string("a -q -P pw ") + solid + " -C " + Q(dir / "in") + " " + Q(archive) +
                                " f0.txt f1.txt f2.txt f3.txt")).exitCode, 0);
    // The same rule is checked for testing, extracting and printing, on a plain and on a solid
    // archive.
    for (const std::string& command : {"t " + Q(archive), "x " + Q(archive) + " -o " + Q(dir / "out"),
                                       "p " + Q(archive) + " f1.txt"}) {
      auto r = RunCommand(Rarfmt(command));
      EXPECT_EQ(r.exitCode, 7) << command << "\n" << r.output;
      const std::string said = ": a password is needed (give -P)\n";
      const size_t first = r.output.find(said);
      EXPECT_NE(first, std::string::npos) << command << "\n" << r.output;
      // A second search that starts just behind the first hit must find nothing, so the sentence
      // occurs exactly once.
      EXPECT_EQ(r.output.find(said, first + 1), std::string::npos) << command << "\n" << r.output;
      // A missing password must not be mistaken for broken data, although both end with exit code
      // 7.
      EXPECT_EQ(r.output.find("damaged"), std::string::npos) << command << "\n" << r.output;
    }
  }
}

// p of a link entry writes the link's target as the archive holds it.
TEST(CommandLine, PrintOfALinkWritesItsTarget) {
  TempDir dir;
  // create_symlink makes no parent directories, so this one has to exist first.
  fs::create_directories(dir / "in");
  fs::create_symlink("target-text", dir / "in/link");
  WriteFileBytes(dir / "in/target-text", TextBytes(100, 1));
  ASSERT_EQ(RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(dir / "l.rar") + " link target-text")).exitCode, 0);
  auto r = RunCommand(Rarfmt("p " + Q(dir / "l.rar") + " link") + " 2>/dev/null");
  EXPECT_EQ(r.exitCode, 0);
  // Exactly the 11 characters of the target: no newline is added, and the 100 bytes of the file it
  // points to are not printed.
  EXPECT_EQ(r.output, "target-text");
}

}  // namespace

namespace {

// The long forms of the common options, name lists from a file or standard
// input, and -q on every command.
TEST(CommandLine, LongOptionsListFilesAndQuietEverywhere) {
  TempDir dir;
  for (int i = 1; i <= 3; i++) WriteFileBytes(dir / ("in/f" + std::to_string(i) + ".txt"), TextBytes(900, static_cast<uint32_t>(i)));
  // The list mixes a CR LF ending, a plain LF and an empty line. It must yield exactly two names,
  // without a stray carriage return in the first.
  testing_support::WriteFileText(dir / "list", "f1.txt\r\nf2.txt\n\n");
  const std::string archive = dir / "a.rar";
  auto a = RunCommand(Rarfmt("a --quiet --solid --password=pw -C " + Q(dir / "in") + " " + Q(archive) + " @" + (dir / "list")));
  ASSERT_EQ(a.exitCode, 0) << a.output;
  // The lone - at the end reads the names from standard input. The archive is solid and encrypted,
  // so the password is needed again to add to it.
  auto fromInput = RunCommand("echo f3.txt | " + host_test::Program() + " a -q --yes --password pw -C " + Q(dir / "in") +
                              " " + Q(archive) + " -");
  ASSERT_EQ(fromInput.exitCode, 0) << fromInput.output;
  std::string listing = RunCommand(Rarfmt("l -q " + Q(archive))).output;
  for (const char* name : {"f1.txt", "f2.txt", "f3.txt", "Solid:       yes", "Encrypted:   yes"})
    EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
  // Gives the long options in both forms, with the value as the next word and after an equals
  // sign, and places them before the archive name.
  auto x = RunCommand(Rarfmt("x -q --password pw --exclude 'f1*' --output=" + Q(dir / "out") + " " + Q(archive)));
  EXPECT_EQ(x.exitCode, 0) << x.output;
  EXPECT_EQ(x.output, "");  // quiet: no summary
  EXPECT_EQ(FilesOf(Tree(dir / "out")), (std::set<std::string>{"f2.txt", "f3.txt"}));
  // The order counts: mkdir creates the entry d, and the last command then deletes it, so neither
  // fails for want of something to do.
  for (const std::string& quiet : {"t -q -P pw " + Q(archive), "info -q " + Q(archive), "mkdir -q " + Q(archive) + " d",
                                   "d -q -P pw " + Q(archive) + " d"}) {
    auto r = RunCommand(Rarfmt(quiet));
    EXPECT_EQ(r.exitCode, 0) << quiet << "\n" << r.output;
  }
  // A list that cannot be read ends the run with exit code 2, the same as a missing archive.
  auto missingList = RunCommand(Rarfmt("a -q " + Q(dir / "b.rar") + " @" + (dir / "nolist")));
  EXPECT_EQ(missingList.exitCode, 2) << missingList.output;
  EXPECT_NE(missingList.output.find("the list of names cannot be read"), std::string::npos) << missingList.output;
}

}  // namespace

namespace {

// A leading ./ or / anchors a mask at the top; letter case folds beyond
// ASCII, and ? is one character, however many bytes it takes.
TEST(CommandLine, AnchoredMasksAndUnicodeCase) {
  TempDir dir;
  WriteFileBytes(dir / "in/stdio.h", TextBytes(100, 1));
  WriteFileBytes(dir / "in/sub/stdio.h", TextBytes(100, 2));
  WriteFileBytes(dir / "in/ünïcödé/Ärger.txt", TextBytes(100, 3));
  const std::string archive = dir / "m.rar";
  ASSERT_EQ(RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(archive) + " stdio.h sub ünïcödé")).exitCode, 0);
  struct Case {
    const char* mask;
    std::set<std::string> files;
  };
  // The plain stdio.h matches at both depths, the anchored forms only at the top. ./sub shows that
  // an anchored directory still brings its content. 'Ü*' matches the directory ünïcödé, and so the
  // file in it. In ?rger.txt the question mark stands for Ä, which takes two bytes in UTF-8.
  const Case cases[] = {
      {"./stdio.h", {"stdio.h"}},
      {"/stdio.h", {"stdio.h"}},
      {"stdio.h", {"stdio.h", "sub/stdio.h"}},
      {"./sub", {"sub/stdio.h"}},
      {"Ü*", {"ünïcödé/Ärger.txt"}},
      {"ÜNÏCÖDÉ/ärger.TXT", {"ünïcödé/Ärger.txt"}},
      {"?rger.txt", {"ünïcödé/Ärger.txt"}},
  };
  for (const Case& c : cases) {
    const std::string out = dir / "out";
    fs::remove_all(out);
    // The mask is quoted so that * and ? reach rarfmt and are not expanded by the shell.
    auto r = RunCommand(Rarfmt("x -q " + Q(archive) + " -o " + Q(out) + " " + Q(c.mask)));
    EXPECT_EQ(r.exitCode, 0) << c.mask << "\n" << r.output;
    // The names come back as they were stored: folding the case serves the comparison only and
    // does not change what is written.
    EXPECT_EQ(FilesOf(Tree(out)), c.files) << c.mask << "\n" << r.output;
  }
}

}  // namespace
