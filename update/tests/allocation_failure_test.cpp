// A failed allocation anywhere in a write ends the export with status 8
// ("out of memory"), never an exception through the host or the end of the
// program, and leaves nothing behind: no new archive, the old one as it was,
// no temporary archive or rebuild directory. Every allocation of a whole
// write is made to fail in turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "testing/allocation_failure.h"
#include "update/tests/change_harness.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FailingAllocation;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

class AllocationFailureTest : public change_test::RebuildDirectoryTest {};

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Runs write with the nth allocation failing, for n = 1, 2, ... until a run
// comes to its end without reaching it; check sees each failed run's status.
// Returns how many runs answered status 8.
int FailEachAllocation(const std::function<int()>& write, const std::function<void(uint64_t, int)>& check) {
  int outOfMemory = 0;
  for (uint64_t n = 1;; n++) {
    if (n == 200000) {
      ADD_FAILURE() << "the write never ends";
      return outOfMemory;
    }
    int status;
    bool reached;
    {
      FailingAllocation failing(n);
      status = write();
      reached = FailingAllocation::Reached();
    }
    if (!reached) {
      EXPECT_EQ(status, 0);
      return outOfMemory;
    }
    EXPECT_TRUE(status == 0 || status == 8) << "allocation " << n << ": status " << status;
    if (status == 8) outOfMemory++;
    check(n, status);
  }
}

TEST_F(AllocationFailureTest, NewArchive) {
  TempDir dir;
  for (int i = 0; i < 3; i++) WriteFileBytes(dir / ("in/f" + std::to_string(i) + ".txt"), TextBytes(4000, 7u + i));
  const std::string out = dir / "out";
  fs::create_directories(out);
  writer_test::WriteOptions o;
  o.inputPath = dir / "in";
  // Nothing of the test allocates while the failure is armed.
  const std::string archive = out + "/a.rar";
  const std::vector<std::string> masks = {"f0.txt", "f1.txt", "f2.txt"};
  const int failures = FailEachAllocation(
      [&] { return writer_test::WriteArchive(archive, masks, o); },
      [&](uint64_t n, int status) {
        if (status == 8) {
          EXPECT_TRUE(NamesIn(out).empty()) << "allocation " << n;
        }
        fs::remove_all(out);
        fs::create_directories(out);
      });
  EXPECT_GT(failures, 0);
  EXPECT_EQ(testing_support::OracleVerify(archive, dir / "in").exitCode, 0);
}

TEST_F(AllocationFailureTest, AddingToASolidArchive) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(6000, 1));
  WriteFileBytes(dir / "in/b.txt", TextBytes(3000, 2));
  writer_test::WriteOptions w;
  w.inputPath = dir / "in";
  w.solid = 1;
  const std::string original = dir / "original.rar";
  ASSERT_EQ(writer_test::WriteArchive(original, {"a.txt"}, w), 0);
  const std::vector<uint8_t> before = ReadFileBytes(original);
  const std::string out = dir / "out";
  change_test::ChangeOptions o;
  o.inputPath = dir / "in";
  auto fresh = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
    fs::copy_file(original, out + "/a.rar");
  };
  fresh();
  const std::string archive = out + "/a.rar";
  const std::vector<std::string> masks = {"b.txt"};
  const int failures = FailEachAllocation([&] { return change_test::AddFiles(archive, masks, o); },
                                          [&](uint64_t n, int status) {
                                            if (status == 8) {
                                              EXPECT_EQ(NamesIn(out), std::set<std::string>{"a.rar"}) << n;
                                              EXPECT_EQ(ReadFileBytes(out + "/a.rar"), before) << n;
                                            }
                                            fresh();
                                          });
  EXPECT_GT(failures, 0);
  EXPECT_EQ(testing_support::OracleVerify(archive, dir / "in").exitCode, 0);
}

}  // namespace
