// A write that fails says which archive and the system's reason: a
// directory the user may not write in, a full or read-only file system.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/tests/host_command.h"
#include "testing/test_support.h"
#include "testing/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using host_test::Q;
using host_test::Rarfmt;
using testing_support::RandomBytes;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// Makes archive writes fail and checks the exit code, the system's reason in the message and the
// state left on disk. The failures come from a directory without write permission, used by an
// unprivileged user, and from a tiny tmpfs that is first too full and then read-only. Both tests
// keep a copy of the old archive's bytes and compare it at the end, and both are skipped where the
// system cannot provide the setting.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(WriteErrors, ADirectoryWithoutWritePermissionIsNamed) {
  std::string as;
  std::string reason;
  // Root is not held back by permission bits, so the commands that must fail are run through this
  // prefix.
  if (!testing_support::UnprivilegedPrefix(&as, &reason)) GTEST_SKIP() << reason;
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(5000, 1));
  fs::create_directories(dir / "out");
  ASSERT_EQ(RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(dir / "out/old.rar") + " a.txt")).exitCode, 0);
  testing_support::OpenToEveryone(dir.path());
  // Comes after old.rar is written and after OpenToEveryone, so out ends up readable and
  // searchable but writable by nobody through its mode bits.
  ASSERT_EQ(chmod((dir / "out").c_str(), 0555), 0);
  const auto before = ReadFileBytes(dir / "out/old.rar");
  struct Case {
    std::string command;
    const char* outcome;
  };
  // The outcome depends on whether an archive was there before: new.rar was not, old.rar was. The
  // -y answers the question about replacing a.txt, which old.rar already holds.
  const Case cases[] = {
      {"a -q -C " + Q(dir / "in") + " " + Q(dir / "out/new.rar") + " a.txt", "nothing was written"},
      {"a -q -y -C " + Q(dir / "in") + " " + Q(dir / "out/old.rar") + " a.txt", "the archive was left as it was"},
      {"d " + Q(dir / "out/old.rar") + " a.txt", "the archive was left as it was"},
  };
  for (const Case& c : cases) {
    auto r = RunCommand(as + " " + Rarfmt(c.command));
    EXPECT_EQ(r.exitCode, 3) << c.command << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, "cannot be written in " + (dir / "out") + " (Permission denied); " + c.outcome))
        << c.command << "\n" << r.output;
  }
  EXPECT_EQ(ReadFileBytes(dir / "out/old.rar"), before);
  // ls must print this one name, so a new.rar or a visible temporary file left behind fails the
  // test.
  EXPECT_EQ(testing_support::RunCommand("ls " + Q(dir / "out")).output, "old.rar\n");
}

// A small file system of its own, where the system lets the tests mount one.
class SmallFileSystem {
 public:
  // Mounting usually needs privileges, so a failure is only recorded; callers must ask mounted()
  // before relying on the size limit.
  explicit SmallFileSystem(const std::string& where) : where_(where) {
    fs::create_directories(where);
    mounted_ = mount("tmpfs", where.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount(where_.c_str());
  }
  bool mounted() const { return mounted_; }
  // A remount changes the existing file system in place, so the archives already on it stay
  // readable.
  bool MakeReadOnly() { return mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k") == 0; }

 private:
  std::string where_;
  bool mounted_ = false;
};

TEST(WriteErrors, AFullAndAReadOnlyFileSystemAreSaidAsSuch) {
  TempDir dir;
  // Declared after dir and so destroyed before it: the disk is unmounted before the temporary
  // directory goes away.
  SmallFileSystem small(dir / "disk");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  // 600000 random bytes cannot be packed into 256k (262144 bytes), so writing them must run out of
  // space, while the 5000 bytes of a.txt fit.
  WriteFileBytes(dir / "in/noise.bin", RandomBytes(600000, 1));
  WriteFileBytes(dir / "in/a.txt", TextBytes(5000, 2));
  const std::string disk = dir / "disk";
  auto full = RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(disk + "/new.rar") + " noise.bin"));
  EXPECT_EQ(full.exitCode, 3) << full.output;
  EXPECT_TRUE(Has(full.output, disk + "/new.rar: cannot be written (No space left on device); nothing was written"))
      << full.output;
  // This also needs the space of the failed new.rar to be free again.
  ASSERT_EQ(RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(disk + "/old.rar") + " a.txt")).exitCode, 0);
  const auto before = ReadFileBytes(disk + "/old.rar");
  auto change = RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(disk + "/old.rar") + " noise.bin"));
  EXPECT_EQ(change.exitCode, 3) << change.output;
  EXPECT_TRUE(Has(change.output, "(No space left on device); the archive was left as it was")) << change.output;
  // Has to come last, since old.rar could not be created after it. Deleting an entry then fails
  // because the archive cannot be rewritten.
  ASSERT_TRUE(small.MakeReadOnly());
  auto readOnly = RunCommand(Rarfmt("d " + Q(disk + "/old.rar") + " a.txt"));
  EXPECT_EQ(readOnly.exitCode, 3) << readOnly.output;
  EXPECT_TRUE(Has(readOnly.output, "cannot be written in " + disk + " (Read-only file system)")) << readOnly.output;
  // One comparison covers both failed changes, the one on the full disk and the one on the
  // read-only disk.
  EXPECT_EQ(ReadFileBytes(disk + "/old.rar"), before);
  EXPECT_EQ(RunCommand("ls " + Q(disk)).output, "old.rar\n");
}

}  // namespace
