// u replaces entries only with newer files, f (freshen) adds no new names,
// --move deletes what was archived once the archive tests clean.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using host_test::Q;
using host_test::Rarfmt;
using testing_support::OracleVerify;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// Checks which files u and f take into an existing archive, and which source files --move deletes.
// File times decide the first part: SetTime gives the sources a fixed past time before they are
// archived, and writing a file again later makes it newer than its entry. Results are read from
// the listing and by comparing the archive with a want directory of expected files. A failed
// assertion in SetTime leaves only that function, so the calling test still goes on.
void SetTime(const std::string& path, time_t when) {
  struct utimbuf times {when, when};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// The exit code is dropped, so a failed listing would satisfy a check that something is absent.
// Pair such checks with one for text that must be there.
std::string Listing(const std::string& archive) { return RunCommand(Rarfmt("l " + Q(archive))).output; }
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr time_t kOld = 1577836800;  // 2020-01-01

TEST(UpdateModes, UpdateAndFreshenReplaceOnlyWithNewerFiles) {
  // In a solid archive later entries are packed using the data of earlier ones, so replacing
  // newer.txt also affects how older.txt is stored. Both layouts must give the same result.
  for (const char* solid : {"", "-s"}) {
    SCOPED_TRACE(*solid ? "solid" : "not solid");
    TempDir dir;
    WriteFileBytes(dir / "in/newer.txt", TextBytes(3000, 1));
    WriteFileBytes(dir / "in/older.txt", TextBytes(3000, 2));
    for (const char* name : {"newer.txt", "older.txt"}) SetTime(dir / ("in/" + std::string(name)), kOld);
    const std::string archive = dir / "a.rar";
    const std::string in = " -C " + Q(dir / "in") + " " + Q(archive);
    ASSERT_EQ(RunCommand(Rarfmt(std::string("a -q ") + solid + in + " newer.txt older.txt")).exitCode, 0);
    WriteFileBytes(dir / "in/newer.txt", TextBytes(1234, 3));  // now: newer than its entry
    WriteFileBytes(dir / "in/older.txt", TextBytes(4321, 4));
    // Has to follow the write, which sets the time to now. The entry holds kOld, so one hour less
    // makes the file older than it.
    SetTime(dir / "in/older.txt", kOld - 3600);                // older than its entry
    WriteFileBytes(dir / "in/fresh.txt", TextBytes(777, 5));

    auto f = RunCommand(Rarfmt("f -q" + in + " newer.txt older.txt fresh.txt"));
    ASSERT_EQ(f.exitCode, 0) << f.output;
    std::string listing = Listing(archive);
    // The new sizes, 1234 and 4321, differ from the archived 3000, so the size column tells which
    // version is held. The spaces keep the number from matching inside a longer one.
    EXPECT_TRUE(Has(listing, " 1234 ")) << listing;   // replaced
    EXPECT_FALSE(Has(listing, " 4321 ")) << listing;  // the entry is newer: kept
    EXPECT_FALSE(Has(listing, "fresh.txt")) << listing;

    // older.txt is offered again and must still be passed over, while fresh.txt, which f ignored,
    // is now added.
    auto u = RunCommand(Rarfmt("u -q" + in + " older.txt fresh.txt"));
    ASSERT_EQ(u.exitCode, 0) << u.output;
    listing = Listing(archive);
    EXPECT_FALSE(Has(listing, " 4321 ")) << listing;
    EXPECT_TRUE(Has(listing, "fresh.txt")) << listing;
    // What the archive should hold now.
    WriteFileBytes(dir / "want/newer.txt", TextBytes(1234, 3));
    // Size 3000 and seed 2 are those of the first version, not of the 4321-byte file now on disk.
    WriteFileBytes(dir / "want/older.txt", TextBytes(3000, 2));
    WriteFileBytes(dir / "want/fresh.txt", TextBytes(777, 5));
    auto verdict = OracleVerify(archive, dir / "want");
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
  }
  TempDir none;
  WriteFileBytes(none / "x.txt", TextBytes(10, 1));
  // Freshening needs an archive to start from; a missing one gives exit code 2.
  EXPECT_EQ(RunCommand(Rarfmt("f -q " + Q(none / "no.rar") + " " + Q(none / "x.txt"))).exitCode, 2);
}

TEST(UpdateModes, MoveDeletesWhatWasArchivedAndNothingElse) {
  TempDir dir;
  WriteFileBytes(dir / "in/d/a.txt", TextBytes(2000, 1));
  WriteFileBytes(dir / "in/b.txt", TextBytes(2000, 2));
  WriteFileBytes(dir / "in/kept.txt", TextBytes(2000, 3));
  // The expected files are made separately with the same sizes and seeds, because the sources are
  // gone by the time of the comparison.
  WriteFileBytes(dir / "want/d/a.txt", TextBytes(2000, 1));
  WriteFileBytes(dir / "want/b.txt", TextBytes(2000, 2));
  const std::string archive = dir / "m.rar";
  auto r = RunCommand(Rarfmt("a -q --move -C " + Q(dir / "in") + " " + Q(archive) + " d b.txt"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The directory d was named as a whole, so it goes too, not just the file in it.
  EXPECT_FALSE(fs::exists(dir / "in/d"));
  EXPECT_FALSE(fs::exists(dir / "in/b.txt"));
  EXPECT_TRUE(fs::exists(dir / "in/kept.txt"));
  auto verdict = OracleVerify(archive, dir / "want");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
  // An entry kept as it was (-n) is not the file: the file stays.
  WriteFileBytes(dir / "in/b.txt", TextBytes(99, 9));
  // kept.txt has no entry yet, so it is added and then deleted, which shows that --move was at
  // work in the run that spared b.txt.
  auto again = RunCommand(Rarfmt("a -q -n --move -C " + Q(dir / "in") + " " + Q(archive) + " b.txt kept.txt"));
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_TRUE(fs::exists(dir / "in/b.txt"));
  EXPECT_FALSE(fs::exists(dir / "in/kept.txt"));
}

}  // namespace
