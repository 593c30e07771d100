// A Linux tree through rarfmt a and back: names outside ASCII, modes, times,
// an empty directory and a relative symbolic link, as every reader restores them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;
using host_test::Rarfmt;

namespace fs = std::filesystem;
using testing_support::OracleVerify;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFileText;

// Even seconds: DOS times hold two-second steps.
constexpr time_t kFileTime = 1300000000;  // March 2011
constexpr time_t kOldDirTime = 946684800;  // 1 January 2000

void SetTime(const std::string& path, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a reader must bring back of each object below a root.
struct Object {
  char type;  // f file, d directory, l link
  unsigned mode;
  time_t mtime;
  std::string content;  // file bytes or link target
};

std::map<std::string, Object> Snapshot(const std::string& root, bool withLinkTimes) {
  std::map<std::string, Object> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    Object o{};
    o.mode = st.st_mode & 07777;
    o.mtime = st.st_mtime;
    if (S_ISLNK(st.st_mode)) {
      o.type = 'l';
      o.content = fs::read_symlink(path).string();
      o.mode = 0;  // a link's own mode means nothing on Linux
      if (!withLinkTimes) o.mtime = 0;
    } else if (S_ISDIR(st.st_mode)) {
      o.type = 'd';
    } else {
      o.type = 'f';
      auto bytes = testing_support::ReadFileBytes(path);
      o.content.assign(bytes.begin(), bytes.end());
    }
    out[fs::relative(it->path(), root).string()] = o;
  }
  return out;
}

void ExpectSameTree(const std::string& expected, const std::string& actual, const std::string& who) {
  auto want = Snapshot(expected, false);
  auto got = Snapshot(actual, false);
  for (const auto& [name, o] : want) {
    auto it = got.find(name);
    if (it == got.end()) {
      ADD_FAILURE() << who << ": missing " << name;
      continue;
    }
    const Object& g = it->second;
    EXPECT_EQ(g.type, o.type) << who << ": " << name;
    EXPECT_EQ(g.content, o.content) << who << ": " << name;
    EXPECT_EQ(g.mode, o.mode) << std::oct << who << ": " << name;
    EXPECT_EQ(g.mtime, o.mtime) << who << ": " << name;
  }
  for (const auto& [name, o] : got) EXPECT_TRUE(want.count(name) != 0) << who << ": extra " << name;
}

// CJK, emoji, accented and mixed-case names; 0600, 0644, 0755 files; a
// 0700 directory; an empty directory with an old time; a relative link.
// Two names that differ only outside ASCII must stay two files.
void MakeNativeTree(const std::string& root, bool withLink) {
  const std::string files[][2] = {
      {"中文.txt", "zhong wen"},        {"日本.txt", "nihon"},
      {"café/résumé.txt", "cv"},         {"café/Ünïcödé MiXeD.TxT", "mixed"},
      {"😀/emoji 🎉.txt", "party"},       {"plain.txt", "plain ascii"},
      {"script.sh", "#!/bin/sh\necho hi\n"},
  };
  for (const auto& f : files) WriteFileText(root + "/" + f[0], f[1]);
  fs::create_directories(root + "/empty");
  chmod((root + "/中文.txt").c_str(), 0600);
  chmod((root + "/日本.txt").c_str(), 0644);
  chmod((root + "/script.sh").c_str(), 0755);
  if (withLink) {
    ASSERT_EQ(symlink("../plain.txt", (root + "/😀/link to plain").c_str()), 0);
  }
  for (const auto& f : files) SetTime(root + "/" + f[0], kFileTime);
  if (withLink) SetTime(root + "/😀/link to plain", kFileTime);
  chmod((root + "/café").c_str(), 0700);
  SetTime(root + "/café", kFileTime + 2);
  SetTime(root + "/😀", kFileTime + 4);
  SetTime(root + "/empty", kOldDirTime);
}

std::string AddTree(const TempDir& dir, const std::string& name, const std::string& options = "") {
  const std::string archive = dir / name;
  auto r = RunCommand(Rarfmt("a -q " + options + " -C " + Q(dir / "in") + " " + Q(archive) +
                             " 中文.txt 日本.txt café 😀 empty plain.txt script.sh"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return archive;
}

TEST(NativeTree, EveryReaderRestoresNamesBytesModesAndTimes) {
  for (const char* options : {"", "-s -m3"}) {
    TempDir dir;
    MakeNativeTree(dir / "in", false);
    const std::string archive = AddTree(dir, "tree.rar", options);
    auto verdict = OracleVerify(archive, dir / "in");
    EXPECT_EQ(verdict.exitCode, 0) << options << verdict.output;
    auto r = RunCommand("cd " + Q(dir.path()) + " && unar -q -D -o out " + Q(archive) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectSameTree(dir / "in", dir / "out", std::string("unar ") + options);
    r = RunCommand(Rarfmt("x " + Q(archive) + " -o " + Q(dir / "ours")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectSameTree(dir / "in", dir / "ours", std::string("rarfmt ") + options);
  }
}

TEST(NativeTree, SymbolicLinksAreStoredAsLinks) {
  TempDir dir;
  MakeNativeTree(dir / "in", true);
  const std::string archive = AddTree(dir, "tree.rar");
  // The vendor's reader in the oracle cannot create links in its sandbox,
  // and 7-Zip's writes them as files: unar checks the whole tree.
  auto verdict = OracleVerify(archive, dir / "in", "", "unar");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
  auto r = RunCommand("cd " + Q(dir.path()) + " && unar -q -D -o out " + Q(archive) + " 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ExpectSameTree(dir / "in", dir / "out", "unar");
  r = RunCommand(Rarfmt("x " + Q(archive) + " -o " + Q(dir / "ours")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ExpectSameTree(dir / "in", dir / "ours", "rarfmt");

  auto listed = RunCommand(Rarfmt("l " + Q(archive)));
  EXPECT_NE(listed.output.find("lrwxrwxrwx"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("😀/link to plain"), std::string::npos) << listed.output;

  // With -L the link is the file it points to.
  const std::string followed = AddTree(dir, "followed.rar", "-L");
  fs::remove(dir / "in/😀/link to plain");
  fs::copy_file(dir / "in/plain.txt", dir / "in/😀/link to plain");
  verdict = OracleVerify(followed, dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// "." names the input directory: everything in it goes in, under its own names.
TEST(NativeTree, TheInputDirectoryAsDot) {
  TempDir dir;
  MakeNativeTree(dir / "in", true);
  auto r = RunCommand("cd " + Q(dir / "in") + " && " + Rarfmt("a -q ../dot.rar ."));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = RunCommand(Rarfmt("x " + Q(dir / "dot.rar") + " -o " + Q(dir / "ours")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ExpectSameTree(dir / "in", dir / "ours", "rarfmt");
}

// A backslash inside a Linux name is no separator: our reader brings the
// file back under its own name, beside a directory of the same first part.
TEST(NativeTree, ABackslashInANameComesBack) {
  TempDir dir;
  WriteFileText(dir / "in/back\\slash.txt", "one file");
  WriteFileText(dir / "in/back/slash.txt", "another");
  SetTime(dir / "in/back\\slash.txt", kFileTime);
  SetTime(dir / "in/back/slash.txt", kFileTime);
  SetTime(dir / "in/back", kFileTime);
  auto r = RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(dir / "bs.rar") + " 'back\\slash.txt' back"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = RunCommand(Rarfmt("x " + Q(dir / "bs.rar") + " -o " + Q(dir / "ours")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ExpectSameTree(dir / "in", dir / "ours", "rarfmt");
}

}  // namespace
