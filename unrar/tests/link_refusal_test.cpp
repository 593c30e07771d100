// A test refuses exactly the link entries that extraction refuses for what
// the archive says of them, with the same choice about links that lead
// outside: RAR 2.0 and 2.9 Unix links (the target is the data), RAR 5
// links, junctions, hard links and file copies (the target is the header's).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testing/hand_archive.h"
#include "testing/hand_archive5.h"
#include "testing/test_support.h"
#include "unrar/unrar.h"

namespace {

using testing_support::TempDir;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

hand_archive::StoredEntry OldUnix(uint8_t unpVer, const std::string& name, const std::string& data, uint32_t mode) {
  hand_archive::StoredEntry e{name, Bytes(data)};
  e.hostOs = 3;
  e.attributes = mode;
  e.unpVer = unpVer;
  return e;
}

// RAR 2.0 (as our writer stores links) and RAR 2.9 archives of the same entries.
std::vector<uint8_t> OldLinks(uint8_t unpVer) {
  return hand_archive::Build({
      OldUnix(unpVer, "f.txt", "data", 0100644),
      OldUnix(unpVer, "abs", "/etc/passwd", 0120777),
      OldUnix(unpVer, "up", "../outside", 0120777),
      OldUnix(unpVer, "sub\\in", "../f.txt", 0120777),
      OldUnix(unpVer, "sub\\deep", "../../f.txt", 0120777),
      OldUnix(unpVer, "empty", "", 0120777),
      OldUnix(unpVer, "long", std::string(5000, 'a'), 0120777),
  });
}

hand_archive5::Entry Link5(const std::string& name, uint8_t kind, const std::string& target, uint8_t hostOs = 1) {
  hand_archive5::Entry e;
  e.name = name;
  e.hostOs = hostOs;
  e.attributes = hostOs == 1 ? 0120777 : 0x20;
  e.linkKind = kind;
  e.linkTarget = target;
  return e;
}

std::vector<uint8_t> Rar5Links() {
  using namespace hand_archive5;
  auto file = [](const std::string& name, const std::string& data) {
    Entry e;
    e.name = name;
    e.data = data;
    return e;
  };
  Entry dir = file("d", "");
  dir.directory = true;
  dir.attributes = 040755;
  return Build({
      file("f.txt", "data"),
      dir,
      Link5("abs", kUnixSymlink, "/etc/passwd"),
      Link5("up", kUnixSymlink, "../outside"),
      Link5("d/in", kUnixSymlink, "../f.txt"),
      Link5("win-in", kWindowsSymlink, "d\\x", 0),
      Link5("win-up", kWindowsSymlink, "..\\..\\x", 0),
      Link5("win-drive", kWindowsSymlink, "C:\\Windows", 0),
      Link5("win-system", kWindowsSymlink, "\\??\\C:\\Windows", 0),
      Link5("junction", kJunction, "\\??\\C:\\Users", 0),
      Link5("hard", kHardLink, "f.txt"),
      Link5("hard-rooted", kHardLink, "/f.txt"),
      Link5("hard-later", kHardLink, "late.txt"),
      Link5("hard-missing", kHardLink, "nowhere.txt"),
      Link5("hard-dots", kHardLink, "../.."),
      Link5("hard-dir", kHardLink, "d"),
      Link5("copy", kFileCopy, "f.txt"),
      Link5("copy-missing", kFileCopy, "nowhere.txt"),
      file("late.txt", "late"),
  });
}

struct Outcome {
  std::set<std::string> refused;  // entries not made for their link
  std::vector<std::string> failed;  // any other failure: name and code
};

// Every entry through OPERATION, extracted below OUT when it extracts.
Outcome ProcessAll(const std::string& archive, int operation, const std::string& out) {
  Outcome o;
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  void* h = RAROpenArchive(&open);
  if (h == nullptr) {
    o.failed.push_back("open " + std::to_string(open.OpenResult));
    return o;
  }
  RARHeaderDataEx header{};
  const bool extract = operation != RAR_TEST && operation != RAR_TEST_ANY_LINK;
  while (RARReadHeaderEx(h, &header) == ERAR_SUCCESS) {
    const int rc = RARProcessFile(h, operation, extract ? out.c_str() : nullptr, nullptr);
    if (rc == ERAR_EREFERENCE) {
      o.refused.insert(header.FileName);
    } else if (rc != ERAR_SUCCESS) {
      o.failed.push_back(std::string(header.FileName) + " " + std::to_string(rc));
    }
  }
  RARCloseArchive(h);
  return o;
}

TEST(LinkRefusal, ATestRefusesWhatExtractionRefuses) {
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    std::set<std::string> refused;           // without links that lead outside
    std::set<std::string> refusedAnyLink;    // with them
  };
  const std::set<std::string> old = {"abs", "up", "sub\\deep", "empty", "long"};
  const std::set<std::string> oldAnyLink = {"empty", "long"};
  const std::set<std::string> copiesRefused = {"junction", "win-drive", "win-system", "hard-later", "hard-missing",
                                               "hard-dots", "hard-dir", "copy-missing"};
  std::set<std::string> rar5 = copiesRefused;
  rar5.insert({"abs", "up", "win-up"});
  const std::vector<Case> cases = {
      {"RAR 2.0 links", OldLinks(20), old, oldAnyLink},
      {"RAR 2.9 links", OldLinks(29), old, oldAnyLink},
      {"RAR 5 links", Rar5Links(), rar5, copiesRefused},
  };
  for (const Case& c : cases) {
    for (const bool anyLink : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (anyLink ? ", links outside allowed" : ""));
      TempDir dir;
      const std::string archive = dir / "links.rar";
      testing_support::WriteFileBytes(archive, c.archive);
      const Outcome extracted = ProcessAll(archive, anyLink ? RAR_EXTRACT_ANY_LINK : RAR_EXTRACT, dir / "out");
      const Outcome tested = ProcessAll(archive, anyLink ? RAR_TEST_ANY_LINK : RAR_TEST, "");
      const std::set<std::string>& expected = anyLink ? c.refusedAnyLink : c.refused;
      EXPECT_EQ(extracted.refused, expected);
      EXPECT_EQ(tested.refused, expected);
      EXPECT_TRUE(extracted.failed.empty()) << extracted.failed.front();
      EXPECT_TRUE(tested.failed.empty()) << tested.failed.front();
      // Nothing is made for a refused entry.
      for (const std::string& name : expected) {
        std::string path = dir / "out/";
        for (const char ch : name) path += ch == '\\' ? '/' : ch;
        struct stat st;
        EXPECT_NE(lstat(path.c_str(), &st), 0) << name;
      }
    }
  }
}

// A hard link or file copy is never read through a link: not through one
// the archive made (allowed to lead outside), nor through one that stood in
// the output directory before.
TEST(LinkRefusal, CopiesAreNeverReadThroughALink) {
  TempDir dir;
  std::filesystem::create_directories(dir / "outside");
  testing_support::WriteFileText(dir / "outside/secret.txt", "secret");
  std::filesystem::create_directories(dir / "out");
  std::filesystem::create_directory_symlink(dir / "outside", dir / "out/before");
  using namespace hand_archive5;
  const std::string archive = dir / "copies.rar";
  testing_support::WriteFileBytes(archive, Build({Link5("made", kUnixSymlink, "../outside"),
                                                  Link5("through-made", kHardLink, "made/secret.txt"),
                                                  Link5("through-before", kFileCopy, "before/secret.txt")}));
  for (const int operation : {RAR_EXTRACT_ANY_LINK, RAR_TEST_ANY_LINK}) {
    SCOPED_TRACE(operation);
    const Outcome o = ProcessAll(archive, operation, operation == RAR_EXTRACT_ANY_LINK ? dir / "out" : "");
    EXPECT_EQ(o.refused, (std::set<std::string>{"through-made", "through-before"}));
    EXPECT_TRUE(o.failed.empty()) << o.failed.front();
  }
  struct stat st;
  EXPECT_NE(lstat((dir / "out/through-made").c_str(), &st), 0);
  EXPECT_NE(lstat((dir / "out/through-before").c_str(), &st), 0);
}

// Links that lead outside are made as they are when allowed; the files
// beside them keep their own modes, as without the option.
TEST(LinkRefusal, LinksOutsideAreMadeWithTheEntriesOwnModes) {
  TempDir dir;
  const std::string archive = dir / "links.rar";
  testing_support::WriteFileBytes(archive, hand_archive::Build({OldUnix(20, "f.txt", "data", 0100640),
                                                                OldUnix(20, "up", "../outside", 0120777)}));
  EXPECT_EQ(ProcessAll(archive, RAR_EXTRACT_ANY_LINK, dir / "out").refused.size(), 0u);
  EXPECT_EQ(std::filesystem::read_symlink(dir / "out/up").string(), "../outside");
  struct stat st;
  ASSERT_EQ(stat((dir / "out/f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
