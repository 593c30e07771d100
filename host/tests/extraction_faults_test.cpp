// Extraction goes on after an entry it cannot create: each such entry is
// named with the system's reason (or the link rule that refuses it), the
// entries around it are extracted, and the exit code says something was
// left out. A read of the archive that fails names the archive or entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/tests/host_command.h"
#include "testing/fault_injection.h"
#include "testing/hand_archive.h"
#include "testing/test_support.h"
#include "testing/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using hand_archive::StoredEntry;
using host_test::Q;
using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

StoredEntry Unix(const std::string& name, const std::string& data, uint32_t mode = 0100644) {
  StoredEntry e{name, std::vector<uint8_t>(data.begin(), data.end())};
  e.hostOs = 3;
  e.attributes = mode;
  return e;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ExtractionFaults, AnEntryThatCannotBeCreatedStopsNothing) {
  std::string as;
  std::string reason;
  const bool unprivileged = testing_support::UnprivilegedPrefix(&as, &reason);
  struct Case {
    const char* name;
    std::vector<StoredEntry> middle;             // between before.txt and after.txt
    std::function<void(const std::string&)> prepare;  // the output directory, before x
    const char* says;
    int exitCode;
  };
  const std::string longName = std::string(300, 'n') + ".txt";
  const std::vector<Case> cases = {
      {"a name component too long", {Unix(longName, "long")}, nullptr,
       ".txt: not extracted: the system refuses to create it (File name too long)", 1},
      {"a link to an absolute target", {Unix("abs", "/etc/passwd", 0120777)}, nullptr,
       "abs: not extracted: it is a link that would point outside the output directory", 1},
      {"a link leading outside", {Unix("up", "../../x", 0120777)}, nullptr,
       "up: not extracted: it is a link that would point outside the output directory", 1},
      {"a directory in the file's place", {Unix("clash.txt", "clash")},
       [](const std::string& out) { fs::create_directories(out + "/clash.txt/sub"); },
       "clash.txt: not extracted: a directory of that name stands in its way (Is a directory)", 1},
      {"a file where a directory must be", {Unix("d", "file d"), Unix("d/x.txt", "below d")}, nullptr,
       "stands where its directory should be (Not a directory)", 1},
      {"a read-only directory", {Unix("ro/f.txt", "ro")},
       [](const std::string& out) {
         fs::create_directories(out + "/ro");
         chmod((out + "/ro").c_str(), 0555);
       },
       "ro/f.txt: not extracted: the system refuses to create it (Permission denied)", 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<StoredEntry> entries = {Unix("before.txt", "before")};
    entries.insert(entries.end(), c.middle.begin(), c.middle.end());
    entries.push_back(Unix("after.txt", "after"));
    WriteFileBytes(dir / "a.rar", hand_archive::Build(entries));
    const std::string out = dir / "out";
    fs::create_directories(out);
    if (c.prepare) c.prepare(out);
    const bool asNobody = std::string(c.name) == "a read-only directory";
    if (asNobody) {
      if (!unprivileged) continue;  // root writes anywhere
      testing_support::OpenToEveryone(dir.path());
      chmod((out + "/ro").c_str(), 0555);
    }
    auto r = RunCommand((asNobody ? as : std::string()) + host_test::Rarfmt("x -y -o " + Q(out) + " " + Q(dir / "a.rar")));
    SCOPED_TRACE(c.name + std::string("\n") + r.output);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(Has(r.output, c.says));
    EXPECT_TRUE(FileExists(out + "/before.txt"));
    EXPECT_TRUE(FileExists(out + "/after.txt"));
  }
}

// The disk fills up: every entry after it is named with the reason, and the
// run still ends.
TEST(ExtractionFaults, AFullDiskNamesEveryEntryItStops) {
  ASSERT_FALSE(testing_support::FaultShimPath().empty());
  TempDir dir;
  WriteFileBytes(dir / "a.rar", hand_archive::Build({Unix("one.txt", "one"), Unix("two.txt", "two")}));
  auto r = testing_support::RunWithFault(host_test::Rarfmt("x -y -o " + Q(dir / "out") + " " + Q(dir / "a.rar")),
                                         "write:1+:ENOSPC");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "one.txt: not extracted: the system refuses to create it (No space left on device)")) << r.output;
  EXPECT_TRUE(Has(r.output, "two.txt: not extracted: the system refuses to create it (No space left on device)")) << r.output;
  EXPECT_FALSE(FileExists(dir / "out/one.txt"));
}

// Each read of an extraction fails in turn with EIO: never exit code 0, and
// always a message; where the read was an entry's data, the entry is named
// with the reason and the entries after it are extracted.
TEST(ExtractionFaults, AReadErrorAtEveryReadOfAnExtraction) {
  ASSERT_FALSE(testing_support::FaultShimPath().empty());
  TempDir dir;
  // Entries large enough that their data is read apart from their headers.
  std::vector<StoredEntry> entries;
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    StoredEntry e = Unix(name, "");
    e.data = testing_support::RandomBytes(300000, static_cast<uint32_t>(entries.size()));
    entries.push_back(e);
  }
  WriteFileBytes(dir / "a.rar", hand_archive::Build(entries));
  const std::string command = host_test::Rarfmt("x -y -o " + Q(dir / "out") + " " + Q(dir / "a.rar"));
  const long reads = testing_support::CountFileCalls(command)["read"];
  ASSERT_GT(reads, 10);
  int namedEntries = 0;
  for (long n = 1; n <= reads; n++) {
    fs::remove_all(dir / "out");
    auto r = testing_support::RunWithFault(command, "read:" + std::to_string(n) + ":EIO");
    SCOPED_TRACE("read " + std::to_string(n) + "\n" + r.output);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Has(r.output, "rarfmt: " + (dir / "a.rar")));
    if (Has(r.output, "one.txt: cannot be read from the archive (Input/output error)")) {
      namedEntries++;
      EXPECT_TRUE(FileExists(dir / "out/two.txt"));
      EXPECT_TRUE(FileExists(dir / "out/three.txt"));
    }
  }
  EXPECT_GT(namedEntries, 0);
}

}  // namespace

namespace {

// A solid rebuild whose temporary directory is full says so, with the
// directory and the reason, and changes nothing.
TEST(ExtractionFaults, AFullTemporaryDirectoryStopsASolidRebuildAndSaysWhere) {
  ASSERT_FALSE(testing_support::FaultShimPath().empty());
  TempDir dir;
  TempDir tmp;
  WriteFileBytes(dir / "in/big.bin", testing_support::RandomBytes(200000, 1));
  WriteFileBytes(dir / "in/small.bin", testing_support::RandomBytes(100, 2));
  const std::string archive = dir / "a.rar";
  ASSERT_EQ(RunCommand(host_test::Rarfmt("a -q -s -C " + Q(dir / "in") + " " + Q(archive) + " big.bin")).exitCode, 0);
  const auto before = ReadFileBytes(archive);
  const std::string env = "env TMPDIR=" + Q(tmp.path()) + " ";
  auto r = testing_support::RunWithFault(env + host_test::Rarfmt("a -q -y --rebuild -C " + Q(dir / "in") + " " + Q(archive) +
                                                                 " small.bin"),
                                         "write:1+:ENOSPC");
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_TRUE(Has(r.output, "the solid archive cannot be unpacked into " + tmp.path())) << r.output;
  EXPECT_TRUE(Has(r.output, "(No space left on device); nothing was changed")) << r.output;
  EXPECT_FALSE(Has(r.output, "/big.bin: cannot be read")) << r.output;
  EXPECT_EQ(ReadFileBytes(archive), before);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
