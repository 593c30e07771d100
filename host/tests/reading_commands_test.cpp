// rarfmt l, x, e and t as a script runs them: output, files and exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testing/terminal_session.h"
#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;
using testing_support::FixturePath;
using testing_support::RunCommand;
using testing_support::TempDir;

namespace {

using host_test::Rarfmt;

// Runs the rarfmt program on stored sample archives and judges it by what a caller can see: exit
// code, printed text and the files left on disk. Commands without questions go through RunCommand;
// those that ask something run on a simulated terminal with prepared answers, where the shell
// prints the exit code into the output for the test to find. Files that a test changes or creates
// lie in its own temporary directory, so the samples stay as they are. Text loads a result whole
// for comparison as a string.
std::string Text(const std::string& path) {
  std::vector<uint8_t> b = testing_support::ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

TEST(ReadingCommands, ListShowsEntriesAndTotals) {
  auto r = RunCommand(Rarfmt("l " + FixturePath("rar15-comment.rar")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("FILE1.TXT"), std::string::npos);
  EXPECT_NE(r.output.find("FILE2.TXT"), std::string::npos);
  EXPECT_NE(r.output.find("store"), std::string::npos);
  EXPECT_NE(r.output.find("2 files"), std::string::npos);
  EXPECT_NE(r.output.find("RAR 1.5"), std::string::npos);
}

TEST(ReadingCommands, ListMarksNewerArchives) {
  auto r = RunCommand(Rarfmt("l " + FixturePath("rar3-solid.rar")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // An archive newer than RAR 2.0 is still listed with exit code 0; the remark is information and
  // not a failure.
  EXPECT_NE(r.output.find("newer than RAR 2.0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Solid:       yes"), std::string::npos) << r.output;
}

TEST(ReadingCommands, ExtractWithAndWithoutPaths) {
  TempDir out;
  auto r = RunCommand(Rarfmt("x " + FixturePath("rar3-vols.part1.rar") + " -o " + out.path()));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(fs::file_size(out / "vols/bigfile.txt"), 205000u);
  EXPECT_EQ(fs::file_size(out / "vols/smallfile.txt"), 2050u);

  TempDir flat;
  // The single quotes keep the shell from expanding the pattern, so rarfmt itself matches it
  // against the stored path. The pattern includes vols/ although e then writes the file without
  // that directory.
  r = RunCommand(Rarfmt("e " + FixturePath("rar3-vols.part1.rar") + " -o " + flat.path() + " 'vols/small*.*'"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(flat / "smallfile.txt"));
  EXPECT_FALSE(fs::exists(flat / "bigfile.txt"));
}

TEST(ReadingCommands, ExistingFilesKeptOrReplaced) {
  TempDir out;
  testing_support::WriteFileText(out / "fox.txt", "mine");
  // No terminal and no flag: the existing file is kept, and the run says so.
  auto r = RunCommand(Rarfmt("x " + FixturePath("lit20.rar") + " -o " + out.path()));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("-y"), std::string::npos) << r.output;
  EXPECT_EQ(Text(out / "fox.txt"), "mine");
  // With -n the file is kept as before, but by request, so no hint about -y is looked for here.
  r = RunCommand(Rarfmt("x " + FixturePath("lit20.rar") + " -n -o " + out.path()));
  EXPECT_EQ(Text(out / "fox.txt"), "mine");
  r = RunCommand(Rarfmt("x " + FixturePath("lit20.rar") + " -y -o " + out.path()));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The size alone proves the replacement: the old content "mine" has 4 bytes, the archived file
  // 900.
  EXPECT_EQ(fs::file_size(out / "fox.txt"), 900u);
}

TEST(ReadingCommands, PasswordFromTheCommandLine) {
  TempDir out;
  auto x = RunCommand(Rarfmt("x " + FixturePath("rar202-comment-psw.rar") + " -P password -o " + out.path()));
  ASSERT_EQ(x.exitCode, 0) << x.output;
  EXPECT_EQ(Text(out / "FILE1.TXT"), "file1\r\n");
  EXPECT_EQ(Text(out / "FILE2.TXT"), "file2\r\n");
  auto r = RunCommand(Rarfmt("t " + FixturePath("rar202-comment-psw.rar") + " -P password"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("all OK"), std::string::npos);
  // A wrong password shows up as a checksum failure with the exit code for damaged data, 7,
  // whereas a password that is not given at all must lead to a message naming -P.
  r = RunCommand(Rarfmt("t " + FixturePath("rar202-comment-psw.rar") + " -P nope"));
  EXPECT_EQ(r.exitCode, 7) << r.output;
  EXPECT_NE(r.output.find("CRC"), std::string::npos) << r.output;
  r = RunCommand(Rarfmt("t " + FixturePath("rar202-comment-psw.rar")));
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("-P"), std::string::npos) << r.output;
}

TEST(ReadingCommands, ClearMessagesAndExitCodes) {
  TempDir dir;
  testing_support::WriteFileText(dir / "plain.rar", "no archive here");
  auto r = RunCommand(Rarfmt("t " + (dir / "plain.rar")));
  EXPECT_EQ(r.exitCode, 8) << r.output;
  EXPECT_NE(r.output.find("not a RAR archive"), std::string::npos) << r.output;
  r = RunCommand(Rarfmt("l " + (dir / "missing.rar")));
  EXPECT_EQ(r.exitCode, 2) << r.output;
  // A command without its archive is a usage error, 64, distinct from a file that is not an
  // archive, 8, and from one that cannot be found, 2.
  r = RunCommand(Rarfmt("x"));
  EXPECT_EQ(r.exitCode, 64) << r.output;
  EXPECT_NE(r.output.find("usage"), std::string::npos);
  // Both entries of a RAR 2.9 solid stream.
  r = RunCommand(Rarfmt("t " + FixturePath("rar3-solid.rar")));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("2 entries tested, all OK"), std::string::npos) << r.output;
}

// A person at a terminal answers the overwrite questions, each once it is asked.
TEST(ReadingCommands, OverwriteQuestionsOnATerminal) {
  struct Case {
    std::vector<const char*> typed;  // the answers, one per question
    int exitCode;
    const char* big;       // content of vols/bigfile.txt afterwards ("" = replaced)
    const char* small;
  };
  // Two files are in the way, so two questions are due. In the first row "x" is no valid answer
  // and the question comes again: "n" then keeps the big file and "y" replaces the small one. A
  // single "v" keeps both and ends with 0, while "q" also keeps both but ends with 5.
  for (const Case& c : {Case{{"x\n", "n\n", "y\n"}, 0, "old big", ""}, Case{{"y\n", "y\n"}, 0, "", ""},
                        Case{{"v\n"}, 0, "old big", "old small"}, Case{{"q\n"}, 5, "old big", "old small"}}) {
    TempDir dir;
    testing_support::WriteFileText(dir / "out/vols/bigfile.txt", "old big");
    testing_support::WriteFileText(dir / "out/vols/smallfile.txt", "old small");
    std::vector<testing_support::TypedAnswer> answers;
    // Each answer waits for the end of the question's text, so a change to that prompt in the
    // program must be made here as well.
    for (const char* typed : c.typed) answers.push_back({"[q]uit: ", typed});
    // The echo prints the program's exit code into the terminal output, because the command line
    // as a whole ends with the status of echo.
    auto r = testing_support::RunOnTerminal(
        testing_support::BinDir() + "/rarfmt x " + FixturePath("rar3-vols.part1.rar") + " -o " + (dir / "out") +
            "; echo exit=$?",
        answers);
    const std::string shown = c.typed.front();
    EXPECT_NE(r.output.find("already exists"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("exit=" + std::to_string(c.exitCode)), std::string::npos) << shown << r.output;
    std::string big = Text(dir / "out/vols/bigfile.txt");
    std::string small = Text(dir / "out/vols/smallfile.txt");
    // An empty expectation stands for the archived content, which is recognised by its size:
    // 205000 bytes cannot be mistaken for the 7 of "old big".
    if (*c.big == '\0') {
      EXPECT_EQ(big.size(), 205000u) << shown;
    } else {
      EXPECT_EQ(big, c.big) << shown;
    }
    if (*c.small == '\0') {
      EXPECT_EQ(small.size(), 2050u) << shown;
    } else {
      EXPECT_EQ(small, c.small) << shown;
    }
  }
}

}  // namespace

namespace {

// A volume opened in the middle of its set is read from the set's first
// volume when that is beside it; otherwise the host says which one to open.
TEST(ReadingCommands, ANonFirstVolumeLeadsToTheFirstOne) {
  struct Case {
    const char* opened;
    bool firstThere;
    int exitCode;
    const char* says;
  };
  // The first two rows open a later volume with the first one beside it, and must succeed; the
  // third leaves the first one out and must end with 10 and advice.
  for (const Case& c : {Case{"set.part2.rar", true, 0, "reading the set from its first volume"},
                        Case{"set.part3.rar", true, 0, "set.part1.rar"},
                        Case{"set.part2.rar", false, 10, "open the first volume of the set"}}) {
    TempDir dir;
    // Starting at 2 leaves out the first volume. The copies get a new base name, so the set has to
    // be found from the name of the opened file and not from the sample's.
    for (int v = c.firstThere ? 1 : 2; v <= 3; v++) {
      const std::string part = std::to_string(v) + ".rar";
      fs::copy_file(FixturePath(std::string("rar3-vols.part").append(part)), dir / std::string("set.part").append(part));
    }
    for (const char* command : {"t", "l"}) {
      auto r = RunCommand(Rarfmt(std::string(command) + " " + (dir / c.opened)));
      EXPECT_EQ(r.exitCode, c.exitCode) << c.opened << " " << command << "\n" << r.output;
      EXPECT_NE(r.output.find(c.says), std::string::npos) << c.opened << "\n" << r.output;
      // Reading that began in the middle of a split file would fail its checksum, so this text
      // must not appear even where the run is refused.
      EXPECT_EQ(r.output.find("CRC error"), std::string::npos) << r.output;
    }
  }
}

TEST(ReadingCommands, AVolumeOfNeitherNamingIsToldToOpenTheFirst) {
  TempDir dir;
  // The name middle.bin follows no volume numbering, so no name for a first volume can be derived
  // from it; the message has to come from what the file's content says.
  fs::copy_file(FixturePath("rar3-vols.part2.rar"), dir / "middle.bin");
  auto r = RunCommand(Rarfmt("t " + (dir / "middle.bin")));
  EXPECT_EQ(r.exitCode, 10) << r.output;
  EXPECT_NE(r.output.find("continues another volume"), std::string::npos) << r.output;
}

// A missing volume is asked for once however many passes x makes over the
// set; an empty answer stops.
TEST(ReadingCommands, AMissingVolumeIsAskedForOnce) {
  TempDir dir;
  fs::copy_file(FixturePath("rar3-vols.part1.rar"), dir / "set.part1.rar");
  // Volumes 1 and 3 are present and 2 is not, so the gap is met after reading has begun.
  fs::copy_file(FixturePath("rar3-vols.part3.rar"), dir / "set.part3.rar");
  const std::string prompt = "Directory that holds it (empty to stop): ";
  auto r = testing_support::RunOnTerminal(testing_support::BinDir() + "/rarfmt x " + (dir / "set.part1.rar") +
                                              " -o " + (dir / "out") + "; echo exit=$?",
                                          {{prompt, "\n"}, {prompt, "\n"}, {prompt, "\n"}}, 30);
  size_t asked = 0;
  // Each search starts one character past the last match, so every occurrence of the prompt is
  // counted and the loop ends when none is left.
  for (size_t at = r.output.find(prompt); at != std::string::npos; at = r.output.find(prompt, at + 1)) asked++;
  EXPECT_EQ(asked, 1u) << r.output;
  EXPECT_NE(r.output.find("volume 2 is missing"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("exit=10"), std::string::npos) << r.output;
}

}  // namespace
