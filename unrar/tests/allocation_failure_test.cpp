// A failed allocation anywhere below the call interface is answered as
// ERAR_NO_MEMORY, never an exception through the caller or the end of the
// program, and leaves no half-written file: every allocation of a whole
// listing and extraction is made to fail in turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/allocation_failure.h"
#include "testing/test_support.h"
#include "unrar/unrar.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FailingAllocation;
using testing_support::FixturePath;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Opens the archive, reads every header and extracts every entry below out;
// the first answer that is not success ends the walk and is returned.
int Walk(const std::string& archive, const std::string& out) {
  char comment[4096];
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  open.CmtBuf = comment;
  open.CmtBufSize = sizeof comment;
  void* handle = RAROpenArchive(&open);
  if (handle == nullptr) return static_cast<int>(open.OpenResult);
  RARSetPassword(handle, "password");
  RARHeaderDataEx header{};
  int rc = ERAR_SUCCESS;
  while ((rc = RARReadHeaderEx(handle, &header)) == ERAR_SUCCESS) {
    rc = RARProcessFile(handle, RAR_EXTRACT, out.c_str(), nullptr);
    if (rc != ERAR_SUCCESS) break;
  }
  RARCloseArchive(handle);
  return rc;
}

std::map<std::string, std::vector<uint8_t>> FilesBelow(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadFileBytes(e.path().string());
  return files;
}

TEST(AllocationFailure, EveryAllocationOfAWalkFailsInTurn) {
  for (const char* name : {"lit20.rar", "rar15-comment.rar", "rar202-comment-psw.rar", "modern/rar5_solid.rar"}) {
    SCOPED_TRACE(name);
    const std::string archive = FixturePath(name);
    TempDir dir;
    ASSERT_EQ(Walk(archive, dir / "whole"), ERAR_END_ARCHIVE);
    const auto whole = FilesBelow(dir / "whole");
    ASSERT_FALSE(whole.empty());

    int outOfMemory = 0;
    for (uint64_t n = 1;; n++) {
      ASSERT_LT(n, 100000u) << "the walk never ends";
      const std::string out = dir / ("try" + std::to_string(n));
      fs::create_directories(out);
      int rc;
      bool reached;
      {
        FailingAllocation failing(n);
        rc = Walk(archive, out);
        reached = FailingAllocation::Reached();
      }
      if (!reached) {
        EXPECT_EQ(rc, ERAR_END_ARCHIVE);
        break;
      }
      EXPECT_TRUE(rc == ERAR_NO_MEMORY || rc == ERAR_END_ARCHIVE) << "allocation " << n << ": " << rc;
      if (rc == ERAR_NO_MEMORY) outOfMemory++;
      // What was extracted is whole; nothing else is there.
      for (const auto& [file, bytes] : FilesBelow(out)) {
        auto found = whole.find(file);
        ASSERT_NE(found, whole.end()) << "allocation " << n << " left " << file;
        EXPECT_EQ(found->second, bytes) << "allocation " << n << ": " << file;
      }
      fs::remove_all(out);
    }
    EXPECT_GT(outOfMemory, 0);
  }
}

}  // namespace
