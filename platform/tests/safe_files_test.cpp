// Links told apart from files, temporary files beside their final place,
// and moving them there.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/file_io.h"
#include "platform/platform.h"
#include "testing/fault_injection.h"  // ListDirectory
#include "testing/test_support.h"

using testing_support::ListDirectory;
using testing_support::ReadFileBytes;
using testing_support::HostPath;
using testing_support::TempDir;
using testing_support::WriteFileText;

namespace {

// The layer hands out names with backslashes, while the helpers that read files directly need
// slashes. Only the separators change.
std::string System(const char* hostName) {
  std::string out = hostName;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string ReadText(const std::string& path) {
  auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Takes over the handle: once it returns normally the file is closed, and the caller must not
// close it again. The sync comes first because it needs the open handle. It returns void because
// the ASSERT macros leave a function with a bare return; a failure here is recorded but does not
// stop the calling test.
void WriteAndClose(intptr_t handle, const char* text) {
  ASSERT_EQ(FileWrite(text, static_cast<int32_t>(strlen(text)), handle), static_cast<int32_t>(strlen(text)));
  ASSERT_EQ(SyncFile(handle), 0);
  ASSERT_EQ(FileClose(handle), 1);
}

TEST(SafeFiles, LinksAreToldApartFromFilesDanglingOrNot) {
  TempDir dir;
  WriteFileText(dir / "old.txt", "old");
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(symlink((dir / "old.txt").c_str(), (dir / "to-old").c_str()), 0);
  // The target does not exist, so the answer has to come from the link itself and not from what it
  // points to. A name that is absent altogether is simply no link, and gives 0 rather than an
  // error.
  EXPECT_EQ(IsSymbolicLink(HostPath(dir / "dangling").c_str()), 1);
  EXPECT_EQ(IsSymbolicLink(HostPath(dir / "to-old").c_str()), 1);
  EXPECT_EQ(IsSymbolicLink(HostPath(dir / "old.txt").c_str()), 0);
  EXPECT_EQ(IsSymbolicLink(HostPath(dir / "absent").c_str()), 0);
}

TEST(SafeFiles, TemporaryFilesLieBesideTheirPlaceUnderNamesOfTheirOwn) {
  TempDir dir;
  const std::string final = HostPath(dir / "a.rar");
  char first[300];
  char second[300];
  int error = 0;
  intptr_t h1 = CreateTempFileBeside(final.c_str(), first, sizeof first, &error);
  intptr_t h2 = CreateTempFileBeside(final.c_str(), second, sizeof second, &error);
  ASSERT_NE(h1, kInvalidHandle);
  ASSERT_NE(h2, kInvalidHandle);
  EXPECT_STRNE(first, second);
  // rfind with position 0 can only match at the very start, so a result of 0 means that the
  // temporary name begins with the final name and a dot.
  EXPECT_EQ(std::string(first).rfind(final + ".", 0), 0u) << first;
  // Two entries, both temporary: the final name is not created or reserved by asking for a file
  // beside it.
  EXPECT_EQ(ListDirectory(dir.path()).size(), 2u);
  FileClose(h1);
  FileClose(h2);
  DiscardTempFile(first);
  DiscardTempFile(second);
  EXPECT_TRUE(ListDirectory(dir.path()).empty());

  // A long final name still leaves room for the temporary one.
  const std::string longName = HostPath(dir / std::string(250, 'n'));
  // With a dot, eight characters and .tmp added, 250 letters would become 263, past the 255 bytes
  // that common file systems allow for a name. The temporary name must therefore shorten the base,
  // while publishing still gives the file its full name.
  intptr_t h3 = CreateTempFileBeside(longName.c_str(), first, sizeof first, &error);
  ASSERT_NE(h3, kInvalidHandle) << strerror(error);
  WriteAndClose(h3, "long");
  EXPECT_EQ(PublishNewFile(first, longName.c_str()), 0);
  EXPECT_EQ(ReadText(System(longName.c_str())), "long");
}

TEST(SafeFiles, PublishingTakesOnlyAFreeNameAndReplacingSwapsInOneStep) {
  TempDir dir;
  WriteFileText(dir / "taken.rar", "old");
  // The link's target does not exist, so a publish that wrote through the link would create
  // victim, which is checked for after the loop.
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "dangling.rar").c_str()), 0);
  char temp[300];
  int error = 0;

  for (const char* taken : {"taken.rar", "dangling.rar"}) {
    intptr_t h = CreateTempFileBeside(HostPath(dir / taken).c_str(), temp, sizeof temp, &error);
    ASSERT_NE(h, kInvalidHandle);
    WriteAndClose(h, "new");
    EXPECT_EQ(PublishNewFile(temp, HostPath(dir / taken).c_str()), EEXIST) << taken;
    EXPECT_TRUE(testing_support::FileExists(System(temp)));  // both stay as they were
    // A refused publish leaves the temporary file with the caller, who has to discard it or use it
    // otherwise.
    DiscardTempFile(temp);
  }
  EXPECT_EQ(ReadText(dir / "taken.rar"), "old");
  EXPECT_FALSE(testing_support::FileExists(dir / "victim"));

  intptr_t h = CreateTempFileBeside(HostPath(dir / "free.rar").c_str(), temp, sizeof temp, &error);
  ASSERT_NE(h, kInvalidHandle);
  WriteAndClose(h, "fresh");
  EXPECT_EQ(PublishNewFile(temp, HostPath(dir / "free.rar").c_str()), 0);
  EXPECT_EQ(ReadText(dir / "free.rar"), "fresh");

  h = CreateTempFileBeside(HostPath(dir / "taken.rar").c_str(), temp, sizeof temp, &error);
  ASSERT_NE(h, kInvalidHandle);
  WriteAndClose(h, "replaced");
  EXPECT_EQ(ReplaceWithFile(temp, HostPath(dir / "taken.rar").c_str()), 0);
  EXPECT_EQ(ReadText(dir / "taken.rar"), "replaced");
  // The list is exact, so it also shows that neither publishing nor replacing left a temporary
  // name behind, and that the dangling link is still there.
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"dangling.rar", "free.rar", "taken.rar"}));
}

// Runs body in a child process; answers its wait status.
template <typename Body>
int InChild(Body body) {
  // The child reports only through its wait status, since a gtest failure recorded in it would not
  // reach the parent. _exit ends it without running exit handlers or flushing output buffers
  // copied from the parent.
  pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(SafeFiles, ATerminatingSignalDeletesTheTemporaryFiles) {
  TempDir dir;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    int status = InChild([&] {
      char temp[300];
      int error = 0;
      if (CreateTempFileBeside(HostPath(dir / "a.rar").c_str(), temp, sizeof temp, &error) == kInvalidHandle) _exit(10);
      // This overwrites the first name in temp, and neither file is closed or discarded. When the
      // signal comes, both have to be deleted from what the layer itself remembers.
      if (CreateTempFileBeside(HostPath(dir / "b.rar").c_str(), temp, sizeof temp, &error) == kInvalidHandle) _exit(10);
      raise(signal);
      _exit(11);
    });
    // The child must die of the very signal it raised, not merely exit after the cleanup. Exit
    // code 10 would mean that a file could not be made, and 11 that raise returned.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
    EXPECT_TRUE(ListDirectory(dir.path()).empty()) << signal;
  }
}

TEST(SafeFiles, SignalsAreTheHostsAgainOnceNoTemporaryFileIsLeft) {
  TempDir dir;
  int status = InChild([&] {
    // A host that catches a signal itself keeps it while a file is written.
    struct sigaction own {};
    own.sa_handler = [](int) {};
    sigemptyset(&own.sa_mask);
    // Installed before the first temporary file exists, because the layer decides by what it finds
    // then: a caught SIGINT stays with the host, while SIGTERM is taken over for as long as the
    // file lasts.
    sigaction(SIGINT, &own, nullptr);
    char temp[300];
    int error = 0;
    intptr_t h = CreateTempFileBeside(HostPath(dir / "a.rar").c_str(), temp, sizeof temp, &error);
    if (h == kInvalidHandle) _exit(10);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    if (now.sa_handler != own.sa_handler) _exit(12);
    sigaction(SIGTERM, nullptr, &now);
    if (now.sa_handler == SIG_DFL) _exit(13);  // ours, while the file exists
    FileClose(h);
    // Discarding the only temporary file is what hands the signals back; each check that follows
    // has an exit code of its own, so the status printed on failure names the step.
    DiscardTempFile(temp);
    sigaction(SIGTERM, nullptr, &now);
    if (now.sa_handler != SIG_DFL) _exit(14);
    sigaction(SIGXFSZ, nullptr, &now);
    if (now.sa_handler != SIG_DFL) _exit(15);
    _exit(0);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(SafeFiles, ASizeLimitIsAFailedWriteNotTheEnd) {
  TempDir dir;
  int status = InChild([&] {
    struct rlimit limit {};
    // Done in the child because the hard limit is lowered too, and an ordinary process cannot
    // raise that again.
    limit.rlim_cur = limit.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    char temp[300];
    int error = 0;
    intptr_t h = CreateTempFileBeside(HostPath(dir / "a.rar").c_str(), temp, sizeof temp, &error);
    if (h == kInvalidHandle) _exit(10);
    std::string block(8192, 'x');
    int32_t wrote = FileWrite(block.data(), static_cast<int32_t>(block.size()), h);
    FileClose(h);
    DiscardTempFile(temp);
    // The block is twice the limit, so a full count is the failure. Going past the limit raises
    // SIGXFSZ, whose default action ends the process; the normal exit demanded below shows that
    // this did not happen.
    _exit(wrote == static_cast<int32_t>(block.size()) ? 11 : 0);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(ListDirectory(dir.path()).empty());
}

}  // namespace
