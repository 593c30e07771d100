// Every way a creation fails gives its status and leaves neither the program
// head, the work file nor the resize file behind.
#include <gtest/gtest.h>

#include "sfx/sfx_library.h"
#include "sfx/tests/sfx_harness.h"
#include "testing/plugin_context.h"

namespace sfx_test {
namespace {

using testing_support::TempDir;

// The files of the directory other than the input tree.
std::vector<std::string> Leftovers(const std::string& dir, const std::vector<std::string>& keep) {
  // A name in keep that does not exist is no error, so one list can serve cases that create
  // different inputs.
  std::vector<std::string> left;
  for (const std::string& name : FilesIn(dir))
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) left.push_back(name);
  return left;
}

// Redirects library loading for one scope. The destructor also runs when a fatal assertion leaves
// the test early, so the override does not reach the next case.
class LibraryDirectory {
 public:
  explicit LibraryDirectory(const std::string& dir) {
    OverrideSfxLibraryDirectory(PluginContext(), dir.empty() ? nullptr : dir.c_str());
  }
  ~LibraryDirectory() { OverrideSfxLibraryDirectory(PluginContext(), nullptr); }
};

// Each variant has a directory of its own, because the override chooses only the directory while
// the library's file name is fixed.
std::string Fake(const std::string& variant) { return testing_support::BinDir() + "/sfx-fakes/" + variant; }

// The answer 0 makes the library stop; the cases that install this callback expect status 2926.
int32_t RARFMT_CALL CancelResize(HostValue, int32_t) { return 0; }

// One row of the table: which library is loaded, which way the program is made, what is disturbed,
// and the status the creation must return.
struct Failure {
  const char* name;
  std::string library;  // "" the real one; "empty" a directory without it
  bool fromArchive;
  SfxSettings settings;
  bool emptyList;
  bool cancel;
  int status;
};

SfxSettings Kind(int32_t kind) {
  SfxSettings s;
  s.kind = kind;
  return s;
}

SfxSettings Volumes(int32_t size) {
  SfxSettings s;
  s.volumeSize = size;
  return s;
}

TEST(Failures, EachGivesItsStatusAndLeavesNothing) {
  const std::vector<Failure> cases = {
      {"library missing", "empty", false, {}, false, false, 2},
      {"library missing, from an archive", "empty", true, {}, false, false, 2},
      {"no GetSfxHead2", Fake("no_head"), false, {}, false, false, 106},
      {"head fails", Fake("head_fails"), false, {}, false, false, 5},
      {"head fails, from an archive", Fake("head_fails"), true, {}, false, false, 5},
      {"head declined", Fake("head_declines"), false, {}, false, false, 32771},
      {"our library declines an unknown kind", "", false, Kind(9), false, false, 32771},
      // The stand-in's head has no trailer to complete.
      {"no ResizeFile", Fake("no_resize"), false, Kind(0), false, false, 106},
      {"no ResizeFile, from an archive", Fake("no_resize"), true, Kind(0), false, false, 106},
      {"empty file list", "", false, {}, true, false, 9967},
      {"volumes smaller than the program head", "", false, Volumes(4000), false, false, 32770},
      {"cancelled while resizing", "", false, {}, false, true, 2926},
      {"cancelled while writing volumes", "", true, Volumes(60000 + 80000), false, true, 2926},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so whatever Leftovers finds was made by this case.
    TempDir dir;
    Tree tree = BuildTree(dir / "in", 120000);
    const std::vector<std::string> keep = {"in", "plain.rar", "nolib"};
    if (c.fromArchive) {
      ASSERT_EQ(MakeArchive(dir / "plain.rar", tree), 0);
    }
    // Cleared only after MakeArchive has used the masks. The input files stay on disk, so the
    // creation meets an empty list and not missing files.
    if (c.emptyList) tree.masks.clear();
    // The directory exists but holds no library, so the load fails on the file itself.
    if (c.library == "empty") fs::create_directories(dir / "nolib");
    // Must stay in scope until the creation below has returned, since the library is looked up
    // during that call.
    LibraryDirectory library(c.library == "empty" ? dir / "nolib" : c.library);
    Hooks hooks;
    if (c.cancel) hooks.sfxProgress = CancelResize;
    const std::string target = dir / "setup.sfx";
    const int status = c.fromArchive ? MakeFromArchive(dir / "plain.rar", target, c.settings, hooks)
                                     : MakeFromFiles(target, tree, c.settings, hooks);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(Leftovers(dir.path(), keep), std::vector<std::string>{});
  }
}

TEST(Failures, ExistingTargetIsNeverOverwritten) {
  TempDir dir;
  const Tree tree = BuildTree(dir / "in", 1000);
  ASSERT_EQ(MakeArchive(dir / "plain.rar", tree), 0);
  testing_support::WriteFileText(dir / "setup.sfx", "keep me");
  EXPECT_EQ(MakeFromArchive(dir / "plain.rar", dir / "setup.sfx", SfxSettings{}), 5);
  // "keep me" is 7 bytes long, so an unchanged size shows that the refused creation did not
  // replace or truncate the file.
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "setup.sfx").size(), 7u);
}

// A library without SetSetProgressProc and SetSetFileNameProc is accepted,
// and a single file is resized to its own length and 1024 bytes.
TEST(Failures, MinimalLibraryIsAcceptedAndGetsTheFileSizeAnd1024) {
  TempDir dir;
  const Tree tree = BuildTree(dir / "in", 1000);
  LibraryDirectory library(Fake("minimal"));
  const std::string record = dir / "size.txt";
  const testing_support::ScopedEnvironment recordIn("FAKE_SFX_RECORD", record);
  SfxSettings s;
  s.kind = 0;  // the stand-in's head has no trailer
  const int status = MakeFromFiles(dir / "setup.sfx", tree, s);
  EXPECT_EQ(status, 0);
  const auto size = testing_support::ReadFileBytes(dir / "setup.sfx").size();
  const auto recorded = testing_support::ReadFileBytes(record);
  EXPECT_EQ(std::string(recorded.begin(), recorded.end()), std::to_string(size + 1024));
  // The program and the record are expected here, so this check catches the temporary files of a
  // creation that succeeded.
  EXPECT_EQ(Leftovers(dir.path(), {"in", "setup.sfx", "size.txt"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace sfx_test
