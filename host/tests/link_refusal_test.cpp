// t names every entry that x would refuse for what the archive says of its
// link, with the reason, and ends as x does (exit 1); with --links-outside
// both make, or accept, the links that lead outside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/tests/host_command.h"
#include "testing/hand_archive.h"
#include "testing/hand_archive5.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using host_test::Q;
using host_test::Rarfmt;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// These reasons are searched for word for word in what the host prints, so a change of its wording
// has to be made here as well.
const char kOutside[] = "it is a link that would point outside the output directory";
const char kWindowsPlace[] = "it is a junction or a link to a Windows drive";
const char kNoEntry[] = "it is a hard link or copy of an entry that is not extracted as a file before it";

// In this format a Unix link is an ordinary entry whose data is the target; the mode alone tells
// them apart, 0100644 for a file and 0120777 for a link.
hand_archive::StoredEntry Rar29(const std::string& name, const std::string& data, uint32_t mode) {
  hand_archive::StoredEntry e{name, std::vector<uint8_t>(data.begin(), data.end())};
  e.hostOs = 3;
  e.attributes = mode;
  e.unpVer = 29;
  return e;
}

// Here the target has a field of its own, and only a plain file (kind 0) gets data. The attributes
// depend on the host first: "win", with host 0, gets 0x20, while "hard", with the default host,
// gets the link mode although it is a hard link.
hand_archive5::Entry Rar5(const std::string& name, uint8_t kind = 0, const std::string& target = "", uint8_t host = 1) {
  hand_archive5::Entry e;
  e.name = name;
  e.hostOs = host;
  if (kind == 0) e.data = "data of " + name;
  e.attributes = host == 0 ? 0x20 : kind == 0 ? 0100644 : 0120777;
  e.linkKind = kind;
  e.linkTarget = target;
  return e;
}

// The name is written as the host prints it, with forward slashes, also where the archive stores
// backslashes.
struct Refusal {
  std::string name;
  const char* why;           // what t says
  bool madeWithLinksOutside;  // x --links-outside makes it, t --links-outside accepts it
};

// Entries missing from the refused list are expected to pass. One refused by surprise is still
// caught, through the exit code or the count in the summary of t.
struct Case {
  const char* what;
  std::string archive;  // below the case's directory
  std::vector<Refusal> refused;
};

TEST(LinkRefusal, TestNamesWhatExtractionRefusesAndEndsAsItDoes) {
  TempDir dir;
  // Our own RAR 2.0 links, as `a` stores them.
  fs::create_directories(dir / "in/sub");
  testing_support::WriteFileText(dir / "in/f.txt", "data");
  ASSERT_EQ(symlink("/etc/hostname", (dir / "in/abs").c_str()), 0);
  // Targets count from the link's own directory: from sub, "../../x" climbs above the output
  // directory, while "../f.txt" below ends inside it. The targets need not exist.
  ASSERT_EQ(symlink("../../x", (dir / "in/sub/up").c_str()), 0);
  ASSERT_EQ(symlink("../f.txt", (dir / "in/sub/in").c_str()), 0);
  ASSERT_EQ(RunCommand(Rarfmt("a -q " + Q(dir / "own.rar") + " -C " + Q(dir / "in") + " f.txt abs sub")).exitCode, 0);
  WriteFileBytes(dir / "rar29.rar", hand_archive::Build({Rar29("f.txt", "data", 0100644),
                                                         Rar29("abs", "/etc/passwd", 0120777),
                                                         Rar29("sub\\in", "../f.txt", 0120777),
                                                         Rar29("up", "../outside", 0120777)}));
  using namespace hand_archive5;
  // The order of entries matters: "hard" follows the f.txt it points to and is made, "hard-later"
  // comes before g.txt and is refused, and "copy-missing" names an entry that is nowhere in the
  // archive.
  WriteFileBytes(dir / "rar5.rar", Build({Rar5("f.txt"), Rar5("abs", kUnixSymlink, "/etc/passwd"),
                                          Rar5("in", kUnixSymlink, "f.txt"), Rar5("up", kUnixSymlink, "../x"),
                                          Rar5("win", kWindowsSymlink, "..\\x", 0),
                                          Rar5("drive", kWindowsSymlink, "C:\\Windows", 0),
                                          Rar5("junction", kJunction, "\\??\\C:\\Users", 0),
                                          Rar5("hard", kHardLink, "f.txt"), Rar5("hard-later", kHardLink, "g.txt"),
                                          Rar5("copy-missing", kFileCopy, "nowhere.txt"), Rar5("g.txt")}));
  WriteFileBytes(dir / "clean.rar", Build({Rar5("f.txt"), Rar5("in", kUnixSymlink, "f.txt"),
                                           Rar5("hard", kHardLink, "f.txt")}));
  const std::vector<Case> cases = {
      {"our own RAR 2.0 links", "own.rar", {{"abs", kOutside, true}, {"sub/up", kOutside, true}}},
      {"RAR 2.9 links", "rar29.rar", {{"abs", kOutside, true}, {"up", kOutside, true}}},
      {"RAR 5 links",
       "rar5.rar",
       {{"abs", kOutside, true},
        {"up", kOutside, true},
        {"win", kOutside, true},
        {"drive", kWindowsPlace, false},
        {"junction", kWindowsPlace, false},
        {"hard-later", kNoEntry, false},
        {"copy-missing", kNoEntry, false}}},
      {"RAR 5 links that stay inside", "clean.rar", {}},
  };
  for (const Case& c : cases) {
    for (const bool linksOutside : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (linksOutside ? " with --links-outside" : ""));
      const std::string option = linksOutside ? "--links-outside " : "";
      const std::string archive = Q(dir / c.archive);
      const std::string out = dir / "out";
      // Links left from the run before would otherwise stand in the way of this one, or pass for
      // links it had made.
      fs::remove_all(out);
      auto x = RunCommand(Rarfmt("x -y " + option + archive + " -o " + Q(out)));
      auto t = RunCommand(Rarfmt("t " + option + archive));
      // A chosen set is tested by extraction into a scratch directory: the same.
      auto chosen = RunCommand(Rarfmt("t " + option + archive + " '*'"));
      size_t refusedNow = 0;
      for (const Refusal& r : c.refused) {
        // For the RAR 5 archive this gives 7 refusals without the option. With it, "abs", "up" and
        // "win" are made and 4 remain.
        const bool refused = !(linksOutside && r.madeWithLinksOutside);
        refusedNow += refused ? 1 : 0;
        const std::string said = r.name + ": x would refuse it: " + r.why;
        // Compared with the expected value, not just required: a reason printed for a link that is
        // accepted fails as well.
        EXPECT_EQ(Has(t.output, said), refused) << r.name << "\n" << t.output;
        EXPECT_EQ(Has(chosen.output, said), refused) << r.name << "\n" << chosen.output;
        EXPECT_EQ(Has(x.output, r.name + ": not extracted"), refused) << r.name << "\n" << x.output;
        std::error_code ec;
        // The check looks at the link itself, so its target need not exist, and with the error
        // code a missing path gives false instead of an exception. An entry marked as made with
        // the option must therefore be a symbolic link; a hard link would fail here.
        EXPECT_EQ(fs::is_symlink(out + "/" + r.name, ec), !refused) << r.name;
      }
      const int exitCode = refusedNow > 0 ? 1 : 0;
      EXPECT_EQ(x.exitCode, exitCode) << x.output;
      EXPECT_EQ(t.exitCode, exitCode) << t.output;
      EXPECT_EQ(chosen.exitCode, exitCode) << chosen.output;
      if (refusedNow > 0) {
        // The number has to match exactly the refusals counted above, so "own.rar" must report 2
        // without the option, and all OK with it.
        EXPECT_TRUE(Has(t.output, std::to_string(refusedNow) + " that x would refuse (named above)")) << t.output;
      } else {
        EXPECT_TRUE(Has(t.output, "tested, all OK")) << t.output;
      }
    }
  }
}

}  // namespace
