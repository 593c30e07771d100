// rarfmt a on an existing archive, rarfmt d and rarfmt mkdir; two updates
// at once; and faults at every step of a change, which must leave the old
// archive exactly as it was and nothing else behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/fault_injection.h"
#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;

namespace fs = std::filesystem;
using testing_support::CountFileCalls;
using testing_support::ListDirectory;
using testing_support::OracleVerify;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::RunWithFault;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// dir/in holds one.txt, sub/two.txt and new.txt; a.rar holds the first two.
std::string MakeArchive(const TempDir& dir, const std::string& options = "") {
  // The same arguments to TextBytes give the same bytes again, which lets a test put back the
  // first content of a file after changing it.
  WriteFileBytes(dir / "in/one.txt", TextBytes(20000, 1));
  WriteFileBytes(dir / "in/sub/two.txt", TextBytes(3000, 2));
  WriteFileBytes(dir / "in/new.txt", TextBytes(5000, 3));
  // The archive gets a directory to itself, so a listing of out shows at once whether a change
  // left a temporary file behind.
  fs::create_directories(dir / "out");
  const std::string archive = dir / "out/a.rar";
  // EXPECT and not ASSERT: a fatal assertion can only be used in a function that returns void.
  // new.txt is not named here, so it stays free for later additions.
  EXPECT_EQ(RunCommand(host_test::Program() + " a -q " + options + " -C " + Q(dir / "in") + " " + Q(archive) + " one.txt sub").exitCode, 0);
  return archive;
}

std::string Listing(const std::string& archive) { return RunCommand(host_test::Program() + " l " + Q(archive)).output; }

TEST(ChangeCommands, AddToAnExistingArchiveAsksOrFollowsTheOption) {
  struct Case {
    const char* option;
    int exitCode;
    bool replaced;
    const char* says;
  };
  // An empty says is found at position 0 of any output, so the first two cases make no demand on
  // the message. Without an option and without a terminal the old entry is kept, as with -n.
  for (const Case c : {Case{"-y", 0, true, ""}, Case{"-n", 0, false, ""},
                       Case{"", 0, false, "already in the archive; kept (-y replaces it)"}}) {
    TempDir dir;
    const std::string archive = MakeArchive(dir);
    // The new size, 777 instead of 20000, shows in the listing which version of one.txt the
    // archive holds.
    WriteFileBytes(dir / "in/one.txt", TextBytes(777, 9));
    auto r = RunCommand(host_test::Program() + " a -q " + c.option + " -C " + Q(dir / "in") + " " + Q(archive) +
                        " one.txt new.txt < /dev/null");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.option << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    const std::string listing = Listing(archive);
    EXPECT_NE(listing.find("new.txt"), std::string::npos);
    // The spaces around 777 keep digits inside a longer number from counting as a match.
    EXPECT_EQ(listing.find("  777 ") != std::string::npos || listing.find(" 777  ") != std::string::npos, c.replaced)
        << listing;
    EXPECT_EQ(ListDirectory(dir / "out"), std::vector<std::string>{"a.rar"});
    // Where the entry was kept, the archive still has the 20000 bytes of the first version, so the
    // file on disk goes back to that before the comparison.
    if (!c.replaced) WriteFileBytes(dir / "in/one.txt", TextBytes(20000, 1));
    EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0) << c.option;
  }
}

// On a terminal the question is asked; script(1) gives the command one.
TEST(ChangeCommands, TheQuestionOnATerminal) {
  if (RunCommand("command -v script").exitCode != 0) GTEST_SKIP() << "script(1) is not installed";
  struct Case {
    const char* answer;
    int exitCode;
    bool replaced;
  };
  // Each answer ends differently: y replaces the entry, n keeps it and still succeeds, q gives the
  // exit code for a cancelled run.
  for (const Case c : {Case{"y", 0, true}, Case{"n", 0, false}, Case{"q", 5, false}}) {
    TempDir dir;
    const std::string archive = MakeArchive(dir);
    const auto before = ReadFileBytes(archive);
    WriteFileBytes(dir / "in/one.txt", TextBytes(777, 9));
    // The command goes into a script file because it holds quoted paths, and the line below
    // already puts its argument to script(1) in single quotes.
    testing_support::WriteFileText(dir / "run.sh", host_test::Program() + " a -q -C " + Q(dir / "in") + " " + Q(archive) + " one.txt");
    // The answer travels through the pipe to the terminal that script(1) provides. Its -e option
    // hands on the exit code of the command, which the check below needs; /dev/null takes the
    // typescript.
    auto r = RunCommand("printf '" + std::string(c.answer) + "\\n' | script -qec 'sh " + dir / "run.sh" + "' /dev/null");
    EXPECT_NE(r.output.find("[y]es, [n]o, [a]ll, ne[v]er, [q]uit"), std::string::npos) << r.output;
    const std::string listing = Listing(archive);
    EXPECT_EQ(listing.find(" 777 ") != std::string::npos, c.replaced) << c.answer << "\n" << listing;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.answer << "\n" << r.output;
    // Only a cancelled run promises the same bytes. After n the listing alone is checked, for the
    // archive may have been written again.
    if (c.exitCode != 0) {
      EXPECT_EQ(ReadFileBytes(archive), before);
    }
  }
}

// The archive must still be solid afterwards, and the comparison covers all three files: the two
// old ones, which went through the rebuild, and the new one.
TEST(ChangeCommands, AddToASolidArchiveRebuildsIt) {
  TempDir dir;
  const std::string archive = MakeArchive(dir, "-s");
  ASSERT_EQ(RunCommand(host_test::Program() + " a -q -C " + Q(dir / "in") + " " + Q(archive) + " new.txt").exitCode, 0);
  EXPECT_NE(Listing(archive).find("Solid:       yes"), std::string::npos);
  EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0);
}

// d and a without -m keep the level of a solid archive: deleting never
// stores what was compressed, adding a small file does not lower the level.
TEST(ChangeCommands, SolidChangesKeepTheLevel) {
  TempDir dir;
  const std::string archive = MakeArchive(dir, "-s -m3");
  const auto before = fs::file_size(archive);
  // The mask has no directory, yet it takes sub/two.txt: a bare name matches at any depth.
  ASSERT_EQ(RunCommand(host_test::Program() + " d " + Q(archive) + " two.txt").exitCode, 0);
  EXPECT_LT(fs::file_size(archive), before);
  std::string listing = Listing(archive);
  // The listing names the level of each entry. "good" must still be there after the deletion, and
  // "store" would mean that an entry was packed again without compression.
  EXPECT_NE(listing.find("good "), std::string::npos) << listing;
  EXPECT_EQ(listing.find("store "), std::string::npos) << listing;
  ASSERT_EQ(RunCommand(host_test::Program() + " a -q -C " + Q(dir / "in") + " " + Q(archive) + " new.txt").exitCode, 0);
  listing = Listing(archive);
  // The 5000 bytes of new.txt are added without -m; "fast" in the listing would mean that the
  // level had dropped.
  EXPECT_EQ(listing.find("fast "), std::string::npos) << listing;
  // sub held only the deleted two.txt, so it leaves the expected tree before the comparison.
  fs::remove_all(dir / "in/sub");
  EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0);
}

TEST(ChangeCommands, EncryptedSolidArchiveTakesItsPasswordFromTheCommandLine) {
  TempDir dir;
  const std::string archive = MakeArchive(dir, "-s -P secret");
  // The password is given again for the addition, and afterwards all three files must read back
  // with that one password.
  auto r = RunCommand(host_test::Program() + " a -q -P secret -C " + Q(dir / "in") + " " + Q(archive) + " new.txt");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OracleVerify(archive, dir / "in", "secret").exitCode, 0);
}

TEST(ChangeCommands, DeleteAndMakeDirectory) {
  TempDir dir;
  const std::string archive = MakeArchive(dir);
  EXPECT_EQ(RunCommand(host_test::Program() + " d " + Q(archive)).exitCode, 64);  // no mask: nothing is deleted
  // The quotes keep the shell from expanding the mask, so rarfmt itself matches it against the
  // entries.
  ASSERT_EQ(RunCommand(host_test::Program() + " d " + Q(archive) + " 'sub/*.*'").exitCode, 0);
  ASSERT_EQ(RunCommand(host_test::Program() + " mkdir " + Q(archive) + " docs/inner").exitCode, 0);
  auto again = RunCommand(host_test::Program() + " mkdir " + Q(archive) + " docs/inner");
  EXPECT_EQ(again.exitCode, 6);
  EXPECT_NE(again.output.find("already holds that directory"), std::string::npos);
  // A directory name with a wildcard is refused with the same exit code as a directory that exists
  // already.
  EXPECT_EQ(RunCommand(host_test::Program() + " mkdir " + Q(archive) + " 'a*'").exitCode, 6);
  const std::string listing = Listing(archive);
  EXPECT_EQ(listing.find("two.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("docs/inner/"), std::string::npos) << listing;
  EXPECT_EQ(ListDirectory(dir / "out"), std::vector<std::string>{"a.rar"});
  // Brings the tree in line with the archive: two.txt was deleted, new.txt was never added, and
  // docs/inner exists only because mkdir made it.
  fs::remove_all(dir / "in/sub");
  fs::remove(dir / "in/new.txt");
  fs::create_directories(dir / "in/docs/inner");
  EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0);
}

TEST(ChangeCommands, ArchivesThatCannotBeChangedAreLeftAsTheyAre) {
  struct Case {
    const char* fixture;
    const char* command;  // a, d or mkdir
    int exitCode;
    const char* says;
  };
  // Both kinds of refusal end with exit code 6, so only the message shows which rule stopped the
  // change.
  for (const Case c : {Case{"rar3-solid.rar", "a", 6, "newer RAR version"},
                       Case{"rar3-solid.rar", "d", 6, "newer RAR version"},
                       Case{"seektest.rar", "mkdir", 6, "newer RAR version"},
                       Case{"rar3-vols.part1.rar", "a", 6, "multi-volume"},
                       Case{"rar3-vols.part1.rar", "d", 6, "multi-volume"}}) {
    TempDir dir;
    // Works on a copy, so a change that wrongly goes through cannot spoil the fixture for other
    // tests.
    fs::copy_file(testing_support::FixturePath(c.fixture), dir / "a.rar");
    WriteFileBytes(dir / "new.txt", TextBytes(100, 1));
    const auto before = ReadFileBytes(dir / "a.rar");
    // Built by appending: GCC 12 warns falsely about a short literal + string.
    std::string command = host_test::Program();
    command.append(" ").append(c.command);
    // Only a reads files from disk, so only a needs the directory in which new.txt is found.
    if (std::string(c.command) == "a") command.append(" -q -C ").append(Q(dir.path()));
    command.append(" ").append(Q(dir / "a.rar"));
    command.append(std::string(c.command) == "a" ? " new.txt" : std::string(c.command) == "d" ? " '*.txt'" : " docs");
    auto r = RunCommand(command);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.fixture << " " << c.command << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(ReadFileBytes(dir / "a.rar"), before);
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.rar", "new.txt"}));
  }
}

// Both archives lie in one directory, so the two runs must not get in the way of each other's
// temporary files. The solid pass repeats this for updates that rebuild the archive.
TEST(ChangeCommands, TwoUpdatesInOneDirectoryAtOnceBothSucceed) {
  TempDir dir;
  WriteFileBytes(dir / "in/one.txt", TextBytes(200000, 1));
  WriteFileBytes(dir / "in/two.txt", TextBytes(200000, 2));
  fs::create_directories(dir / "out");
  const std::string a = dir / "out/a.rar";
  const std::string b = dir / "out/b.rar";
  for (int solid : {0, 1}) {
    fs::remove(a);
    fs::remove(b);
    const std::string s = solid ? " -s" : "";
    ASSERT_EQ(RunCommand(host_test::Program() + " a -q" + s + " -C " + Q(dir / "in") + " " + Q(a) + " one.txt").exitCode, 0);
    ASSERT_EQ(RunCommand(host_test::Program() + " a -q" + s + " -C " + Q(dir / "in") + " " + Q(b) + " two.txt").exitCode, 0);
    // Several rounds, each starting both within the same moment.
    for (int round = 0; round < 5; round++) {
      // The first round adds the second file to each archive; the four later rounds replace it,
      // which -y allows without a question.
      const std::string addA = host_test::Program() + " a -q -y -C " + Q(dir / "in") + " " + Q(a) + " two.txt";
      const std::string addB = host_test::Program() + " a -q -y -C " + Q(dir / "in") + " " + Q(b) + " one.txt";
      // wait with a job number returns the exit code of that job, and && makes a failure of either
      // one fail the line. A plain wait would return 0 and hide it.
      auto r = RunCommand("(" + addA + ") & (" + addB + ") & wait %1 && wait %2");
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_EQ(ListDirectory(dir / "out"), (std::vector<std::string>{"a.rar", "b.rar"}));
    }
    EXPECT_EQ(OracleVerify(a, dir / "in").exitCode, 0);
    EXPECT_EQ(OracleVerify(b, dir / "in").exitCode, 0);
  }
}

// Each call of each kind in a change fails in turn. A failed run leaves the
// old archive byte for byte and nothing beside it or in the temporary
// directory; a run that succeeds leaves an archive that tests clean.
void SweepChange(const std::string& makeOptions, const std::string& change) {
  // system stands in for the temporary directory through TMPDIR, so whatever a run leaves there
  // can be listed apart from the machine's own files.
  TempDir dir;
  TempDir system;
  const std::string archive = MakeArchive(dir, makeOptions);
  const auto original = ReadFileBytes(archive);
  // Comes after the archive was made, so a change that adds one.txt has different data to write.
  WriteFileBytes(dir / "in/one.txt", TextBytes(15000, 7));
  std::string command = "env TMPDIR=" + Q(system.path()) + " " + host_test::Program() + " " + change;
  // Replaces the placeholders with quoted paths. Each search starts again at the beginning, so a
  // path must not contain the placeholder it replaces.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"@IN", dir / "in"}, {"@A", archive}}) {
    for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), Q(value));
  }
  auto prepare = [&] { WriteFileBytes(archive, original); };
  prepare();
  // A run without a fault counts the calls of each kind. It starts from the same archive as the
  // later runs, so that call number n means the same step in all of them.
  auto counts = CountFileCalls(command);
  long total = 0;
  for (const std::string& kind : testing_support::FaultKinds()) {
    total += counts[kind];
    // With three calls of kind write, for instance, this makes three runs: write:1:ENOSPC,
    // write:2:ENOSPC and write:3:ENOSPC.
    for (long n = 1; n <= counts[kind]; n++) {
      const std::string fault = kind + ":" + std::to_string(n) + ":ENOSPC";
      // The run before may have succeeded and replaced the archive, so the original bytes are put
      // back each time.
      prepare();
      auto result = RunWithFault(command, fault);
      SCOPED_TRACE(command + " " + fault + "\n" + result.output);
      EXPECT_EQ(ListDirectory(dir / "out"), std::vector<std::string>{"a.rar"});
      const auto left = ListDirectory(system.path());
      // The streamed text is evaluated only when the expectation fails, so front() is not called
      // on an empty list.
      EXPECT_TRUE(left.empty()) << left.front();
      // A file that cannot be opened is left out and the rest is added (exit 1).
      const bool leftOut = result.exitCode == 1 && result.output.find("; skipped") != std::string::npos;
      // Not every fault makes the change fail. A nonzero exit must leave the old bytes and a
      // message, except when a file was skipped; then, as after success, the archive must pass the
      // test command.
      if (result.exitCode != 0 && !leftOut) {
        EXPECT_EQ(ReadFileBytes(archive), original);
        EXPECT_NE(result.output.find("rarfmt: "), std::string::npos);
      } else {
        EXPECT_EQ(RunCommand(host_test::Program() + " t " + Q(archive)).exitCode, 0);
      }
    }
  }
  // Keeps the sweep from passing without having tested anything: if the calls were not counted,
  // the loops above would not run at all.
  EXPECT_GT(total, 10) << change;
}

// A signal to end the program makes a change wind down: the old archive
// stays (or the finished new one, when the signal came after the last
// data), and neither a temporary archive nor a rebuild directory remains.
TEST(ChangeCommands, ASignalDuringAChangeLeavesNothingBehind) {
  for (const char* options : {"", "-s"}) {
    TempDir dir;
    TempDir system;
    const std::string archive = MakeArchive(dir, options);
    const auto original = ReadFileBytes(archive);
    // Enough new data that the change writes it in several pieces, beyond
    // what the archive writer holds back at once.
    WriteFileBytes(dir / "in/new.txt", testing_support::RandomBytes(60000, 4));
    const std::string command = "env TMPDIR=" + Q(system.path()) + " " + host_test::Program() + " a -q -y -C " +
                                Q(dir / "in") + " " + Q(archive) + " new.txt one.txt";
    auto counts = CountFileCalls(command);
    // With more than two writes the first and the last are different calls, and the middle one has
    // a number of at least 1 (3 / 2 = 1).
    ASSERT_GT(counts["write"], 2);
    for (const char* signal : {"SIGTERM", "SIGHUP"}) {
      // The signal arrives at the first write, halfway and at the last one, where the new archive
      // may already be complete.
      for (long n : {1L, counts["write"] / 2, counts["write"]}) {
        WriteFileBytes(archive, original);
        const std::string fault = "write:" + std::to_string(n) + ":" + signal;
        auto result = RunWithFault(command, fault);
        SCOPED_TRACE(std::string(options) + " " + fault + "\n" + result.output);
        // Either outcome is right as long as it is whole: a failed run keeps the old bytes, a
        // successful one leaves an archive that tests without errors.
        if (result.exitCode != 0) {
          EXPECT_EQ(ReadFileBytes(archive), original);
        } else {
          EXPECT_EQ(RunCommand(host_test::Program() + " t " + Q(archive)).exitCode, 0);
        }
        EXPECT_EQ(ListDirectory(dir / "out"), std::vector<std::string>{"a.rar"});
        EXPECT_TRUE(ListDirectory(system.path()).empty());
      }
    }
  }
}

TEST(ChangeCommands, FaultsAtEveryStepLeaveTheOldArchive) {
  // Without the shim no fault would reach the program, so the test stops here instead of sweeping
  // for nothing.
  ASSERT_FALSE(testing_support::FaultShimPath().empty());
  // Adding and deleting run on a plain and on a solid archive, since a solid one is rebuilt
  // through the temporary directory and so has other steps that can fail.
  SweepChange("", "a -q -y -C @IN @A one.txt new.txt");
  SweepChange("-s", "a -q -y -C @IN @A one.txt new.txt");
  SweepChange("", "d @A 'sub/*.*'");
  SweepChange("-s", "d @A 'sub/*.*'");
  SweepChange("", "mkdir @A docs");
}

}  // namespace
