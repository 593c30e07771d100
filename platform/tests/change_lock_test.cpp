// The change lock: one holder at a time, a file renamed over the name locked
// afresh, the holder's own replacement allowed, reading never held up.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/platform.h"
#include "testing/test_support.h"

using testing_support::HostPath;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileText;

namespace {

LockResult Lock(const std::string& name, intptr_t* lock) {
  int error = 0;
  return TryLockForChange(HostPath(name).c_str(), lock, &error);
}

TEST(ChangeLock, OneHolderAtATime) {
  TempDir dir;
  const std::string archive = dir / "a.rar";
  WriteFileText(archive, "old archive");
  intptr_t first = -1;
  ASSERT_EQ(Lock(archive, &first), LockResult::taken);
  intptr_t second = -1;
  EXPECT_EQ(Lock(archive, &second), LockResult::busy);
  EXPECT_EQ(second, -1);
  // Readers are not held up by the lock.
  FileHandle reader = FileOpen(HostPath(archive).c_str(), "rb");
  ASSERT_NE(reader, kInvalidHandle);
  char text[16] = {};
  EXPECT_EQ(FileRead(text, sizeof text, reader), 11);
  FileClose(reader);
  EXPECT_STREQ(text, "old archive");
  ReleaseChangeLock(first);
  ASSERT_EQ(Lock(archive, &second), LockResult::taken);
  ReleaseChangeLock(second);
}

TEST(ChangeLock, TheHolderReplacesTheFileAndTheNextLocksTheNewOne) {
  TempDir dir;
  const std::string archive = dir / "a.rar";
  WriteFileText(archive, "old archive");
  FileVersion before{};
  ASSERT_EQ(QueryFileVersion(HostPath(archive).c_str(), &before), 0);
  intptr_t held = -1;
  ASSERT_EQ(Lock(archive, &held), LockResult::taken);
  char temp[300];
  int error = 0;
  intptr_t out = CreateTempFileBeside(HostPath(archive).c_str(), temp, sizeof temp, &error);
  ASSERT_GE(out, 0) << error;
  ASSERT_EQ(FileWrite("new archive!", 12, out), 12);
  FileClose(out);
  // The lock's open handle must not stand in the way of the replacement.
  ASSERT_EQ(ReplaceWithFile(temp, HostPath(archive).c_str()), 0);
  auto bytes = ReadFileBytes(archive);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new archive!");
  FileVersion after{};
  ASSERT_EQ(QueryFileVersion(HostPath(archive).c_str(), &after), 0);
  EXPECT_TRUE(after.inode != before.inode || after.size != before.size || after.modified != before.modified);
  // Once the holder lets go, the next change locks the new archive.
  ReleaseChangeLock(held);
  intptr_t next = -1;
  EXPECT_EQ(Lock(archive, &next), LockResult::taken);
  ReleaseChangeLock(next);
  // Nothing of the lock stays beside the archive.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"a.rar"});
}

TEST(ChangeLock, AMissingFileIsAFailure) {
  TempDir dir;
  intptr_t lock = -1;
  int error = 0;
  EXPECT_EQ(TryLockForChange(HostPath(dir / "none.rar").c_str(), &lock, &error), LockResult::failed);
  EXPECT_NE(error, 0);
  EXPECT_EQ(lock, -1);
}

}  // namespace
