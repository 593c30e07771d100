// Extraction meets links and failures: nothing is ever written outside the
// output directory, a refused entry is named, and a file that existed stays
// whole until its replacement is complete and checked.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/hand_archive.h"
#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;
using host_test::Rarfmt;

namespace fs = std::filesystem;
using hand_archive::StoredEntry;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testing_support::WriteFileText;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

StoredEntry UnixFile(const std::string& name, const std::string& data) {
  StoredEntry e{name, Bytes(data)};
  e.hostOs = 3;
  e.attributes = 0100644;
  return e;
}

StoredEntry UnixLink(const std::string& name, const std::string& target) {
  StoredEntry e{name, Bytes(target)};
  e.hostOs = 3;
  e.attributes = 0120777;
  return e;
}

std::string Text(const std::string& path) {
  auto b = ReadFileBytes(path);
  return {b.begin(), b.end()};
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

size_t CountBelow(const std::string& dir) {
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) n++;
  return n;
}

// Links that lead outside: an entry `a` pointing away, then an entry that
// would be written through it. The link is not made, the run names it, and
// the victim outside the output directory stays empty.
TEST(LinkSafety, LinksLeadingOutsideAreNotMadeAndNeverWrittenThrough) {
  TempDir dir;
  fs::create_directories(dir / "victim");
  const std::string victim = dir / "victim";
  const std::string targets[] = {victim, "../..", "../victim", "sub/../../victim", "/etc"};
  for (const std::string& target : targets) {
    const std::string archive = dir / "hostile.rar";
    WriteFileBytes(archive, hand_archive::Build({UnixLink("a", target), UnixFile("a\\x", "payload")}));
    const std::string out = dir / "out";
    fs::remove_all(out);
    auto r = RunCommand(Rarfmt("x -y " + Q(archive) + " -o " + Q(out)));
    EXPECT_EQ(r.exitCode, 1) << target << r.output;
    EXPECT_NE(r.output.find("a: not extracted"), std::string::npos) << target << r.output;
    EXPECT_NE(r.output.find("1 entry refused"), std::string::npos) << target << r.output;
    EXPECT_FALSE(IsLink(out + "/a")) << target;
    EXPECT_EQ(Text(out + "/a/x"), "payload") << target;  // a real directory inside
    EXPECT_EQ(CountBelow(victim), 0u) << target;
  }
}

// --links-outside makes such links as they are, and still writes nothing
// through one: the entry meant to go through it is refused instead.
TEST(LinkSafety, LinksOutsideAreMadeOnlyWhenAskedForAndNeverWrittenThrough) {
  TempDir dir;
  fs::create_directories(dir / "victim");
  const std::string victim = dir / "victim";
  for (const std::string& target : {victim, std::string("../victim")}) {
    const std::string archive = dir / "hostile.rar";
    WriteFileBytes(archive, hand_archive::Build({UnixLink("a", target), UnixFile("a\\x", "payload")}));
    const std::string out = dir / "out";
    fs::remove_all(out);
    auto r = RunCommand(Rarfmt("x -y --links-outside " + Q(archive) + " -o " + Q(out)));
    EXPECT_TRUE(IsLink(out + "/a")) << target << r.output;
    EXPECT_EQ(fs::read_symlink(out + "/a").string(), target);
    EXPECT_EQ(r.exitCode, 1) << target << r.output;  // a\x is refused: the link stands in its way
    EXPECT_EQ(CountBelow(victim), 0u) << target;
  }
}

// Links that stay inside are made as they are, also through "..".
TEST(LinkSafety, LinksStayingInsideAreMade) {
  TempDir dir;
  const std::string archive = dir / "inside.rar";
  WriteFileBytes(archive, hand_archive::Build({UnixFile("f.txt", "data"), UnixLink("sub\\up", "../f.txt"),
                                               UnixLink("sub\\deeper\\l", "../../sub/./up"), UnixLink("here", "f.txt")}));
  auto r = RunCommand(Rarfmt("x " + Q(archive) + " -o " + Q(dir / "out")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(fs::read_symlink(dir / "out/sub/up").string(), "../f.txt");
  EXPECT_EQ(fs::read_symlink(dir / "out/sub/deeper/l").string(), "../../sub/./up");
  EXPECT_EQ(fs::read_symlink(dir / "out/here").string(), "f.txt");
  EXPECT_EQ(Text(dir / "out/sub/deeper/l"), "data");
}

// A link already in the output directory, named like an entry's directory:
// the entry is refused, whether the directory comes as an entry of its own
// or only in a file's name, and nothing reaches the link's target.
TEST(LinkSafety, ALinkInTheOutputDirectoryIsNeverWrittenThrough) {
  TempDir dir;
  fs::create_directories(dir / "elsewhere");
  const std::vector<std::vector<StoredEntry>> archives = {
      {UnixFile("dd\\a.txt", "inside")},
      {{"dd", {}, 0x10, 2, 0x00E0}, UnixFile("dd\\sub\\a.txt", "inside")},
  };
  for (const auto& entries : archives) {
    const std::string out = dir / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    fs::create_directory_symlink(dir / "elsewhere", out + "/dd");
    WriteFileBytes(dir / "in.rar", hand_archive::Build(entries));
    auto r = RunCommand(Rarfmt("x -y " + Q(dir / "in.rar") + " -o " + Q(out)));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("not extracted: a link stands in its way"), std::string::npos) << r.output;
    EXPECT_EQ(CountBelow(dir / "elsewhere"), 0u) << r.output;
    EXPECT_TRUE(IsLink(out + "/dd"));
  }
}

// -y over a link: the link itself is replaced by the file, its target stays.
TEST(LinkSafety, ReplacingALinkLeavesItsTargetAlone) {
  TempDir dir;
  WriteFileText(dir / "victim.txt", "precious");
  fs::create_directories(dir / "out/dd");
  fs::create_symlink(dir / "victim.txt", dir / "out/dd/a.txt");
  WriteFileBytes(dir / "in.rar", hand_archive::Build({UnixFile("dd\\a.txt", "new")}));
  chmod((dir / "victim.txt").c_str(), 0444);  // asking to replace a read-only file changes only the link
  auto r = RunCommand(Rarfmt("x -y " + Q(dir / "in.rar") + " -o " + Q(dir / "out")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(IsLink(dir / "out/dd/a.txt"));
  EXPECT_EQ(Text(dir / "out/dd/a.txt"), "new");
  EXPECT_EQ(Text(dir / "victim.txt"), "precious");
  struct stat st;
  ASSERT_EQ(stat((dir / "victim.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// -y over an existing file whose replacement fails its CRC, or cannot be
// written whole (a file size limit, as a full disk): the old file stays as
// it was and no temporary file is left beside it.
TEST(LinkSafety, AFailedReplacementKeepsTheOldFile) {
  TempDir dir;
  std::vector<uint8_t> big(300000, 'b');
  const std::vector<uint8_t> good = hand_archive::Build({UnixFile("a.txt", std::string(big.begin(), big.end()))});
  std::vector<uint8_t> damaged = good;
  damaged[damaged.size() - 10] ^= 0x55;  // a byte of the data: the CRC fails
  WriteFileBytes(dir / "damaged.rar", damaged);
  WriteFileBytes(dir / "good.rar", good);
  struct Case {
    const char* label;
    std::string command;
  };
  const Case cases[] = {
      {"bad CRC", Rarfmt("x -y " + Q(dir / "damaged.rar") + " -o " + Q(dir / "out"))},
      // 100 blocks of 512 bytes: the write fails (the signal ignored turns it into an error).
      {"size limit", "ulimit -f 100; trap '' XFSZ; " + Rarfmt("x -y " + Q(dir / "good.rar") + " -o " + Q(dir / "out"))},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    WriteFileText(dir / "out/a.txt", "the old file");
    auto r = RunCommand(c.command);
    EXPECT_NE(r.exitCode, 0) << c.label << r.output;
    EXPECT_EQ(Text(dir / "out/a.txt"), "the old file") << c.label;
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "out/a.txt").size(), 12u) << c.label;
    EXPECT_EQ(CountBelow(dir / "out"), 1u) << c.label << ": a temporary file was left";
  }
  auto r = RunCommand(Rarfmt("x -y " + Q(dir / "good.rar") + " -o " + Q(dir / "out")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), big);
  EXPECT_EQ(CountBelow(dir / "out"), 1u);
}

// DOS and Windows entries carry no mode: files get the usual one, and the
// read-only bit takes every write permission away. A Unix entry's mode
// never brings setuid, setgid or sticky bits.
TEST(LinkSafety, ModesFromEveryHost) {
  TempDir dir;
  StoredEntry readOnly{"ro.txt", Bytes("r"), 0x21};
  StoredEntry writable{"rw.txt", Bytes("w"), 0x20};
  StoredEntry setuid = UnixFile("suid", "s");
  setuid.attributes = 0107755;
  WriteFileBytes(dir / "modes.rar", hand_archive::Build({readOnly, writable, setuid}));
  auto r = RunCommand("umask 022; " + Rarfmt("x " + Q(dir / "modes.rar") + " -o " + Q(dir / "out")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  struct Case {
    const char* name;
    unsigned mode;
  };
  for (const Case& c : {Case{"ro.txt", 0444}, Case{"rw.txt", 0644}, Case{"suid", 0755}}) {
    struct stat st;
    ASSERT_EQ(stat((dir / "out/" + std::string(c.name)).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.name;
  }
}

}  // namespace

namespace {

// An entry that cannot be created is named with the reason, and every entry
// after it is still extracted, also in a solid chain, whose data the refused
// entry still carries: exit 1.
TEST(LinkSafety, AnEntryThatCannotBeCreatedStopsNothingElse) {
  TempDir dir;
  fs::create_directories(dir / "in/a");
  std::string text;
  for (int i = 0; i < 2000; i++) text += "line " + std::to_string(i % 37) + " of the solid chain\n";
  WriteFileText(dir / "in/a/x.txt", text);
  WriteFileText(dir / "in/b.txt", text + "b");
  WriteFileText(dir / "in/c.txt", text + "c");
  for (const char* solid : {"", "-s "}) {
    const std::string archive = dir / (std::string(solid).empty() ? "plain.rar" : "solid.rar");
    ASSERT_EQ(RunCommand(Rarfmt("a -q -m3 " + std::string(solid) + Q(archive) + " -C " + Q(dir / "in") + " a b.txt c.txt"))
                  .exitCode,
              0);
    const std::string out = dir / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    WriteFileText(out + "/a", "a file where a directory should be");
    auto r = RunCommand(Rarfmt("x -y " + Q(archive) + " -o " + Q(out)));
    EXPECT_EQ(r.exitCode, 1) << solid << r.output;
    EXPECT_NE(r.output.find("a/x.txt: not extracted: the file"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("stands where its directory should be"), std::string::npos) << r.output;
    EXPECT_EQ(Text(out + "/b.txt"), text + "b") << solid;
    EXPECT_EQ(Text(out + "/c.txt"), text + "c") << solid;
    EXPECT_EQ(Text(out + "/a"), "a file where a directory should be");
  }
}

}  // namespace
