// Through the exports, TestArc names the entries that extraction refuses for
// their links, with their kind, and ends as ExtractFileMaskListArc does:
// the skip-file answer decides, and without one the status is a file error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "rarfmt.h"
#include "testing/hand_archive.h"
#include "testing/hand_archive5.h"
#include "testing/test_support.h"

namespace {

using testing_support::TempDir;

struct Heard {
  std::vector<std::pair<std::string, int32_t>> refused;  // entry, the link kind warned of just before
  int32_t kind = 0;
};

Heard& Of(HostValue host) { return *reinterpret_cast<Heard*>(host); }

// The warning arrives before the skip question for the same entry, so the kind is held here until
// OnSkip pairs it with the name. Codes below the link range are ignored.
int32_t RARFMT_CALL OnWarning(HostValue host, int32_t code) {
  if (code >= kWarningLinkRefused) Of(host).kind = code - kWarningLinkRefused;
  return 0;
}

int32_t RARFMT_CALL OnSkip(HostValue host, const char* name) {
  Heard& h = Of(host);
  h.refused.emplace_back(name, h.kind);
  // Cleared so that a later skip without its own warning shows up as kind 0 instead of repeating
  // this one.
  h.kind = 0;
  return 1;
}

// Kind 0 makes a regular file (mode 0100644) whose content is its own name. Any other kind, hard
// links included, gets the symlink mode 0120777, a target and no data.
hand_archive5::Entry Entry5(const std::string& name, uint8_t kind = 0, const std::string& target = "") {
  hand_archive5::Entry e;
  e.name = name;
  if (kind == 0) e.data = name;
  e.attributes = kind == 0 ? 0100644 : 0120777;
  e.linkKind = kind;
  e.linkTarget = target;
  return e;
}

// One run of TestArc or ExtractFileMaskListArc: what the host heard, and the status.
std::pair<Heard, int32_t> RunThroughExports(const std::string& archive, bool test, const std::string& out, bool linksOutside,
                              bool withSkip) {
  Heard heard;
  const HostValue host = reinterpret_cast<HostValue>(&heard);
  InitArcFile(archive.c_str());
  SetSetWarningProc(host, OnWarning);
  // A null callback is the case in which a refusal has to end as a file error.
  SetSkipFileProc(host, withSkip ? OnSkip : nullptr);
  DecompExtraFeatures features{};
  features.pathsMode = 2;
  features.linkOptions = linksOutside ? kLinksOutsideAllowed : 0;
  snprintf(features.outputPath, sizeof features.outputPath, "%s/", out.c_str());
  SetDecompExtraFeatures(&features);
  if (test) {
    TestArc();
  } else {
    FileMaskList all;
    InitFileMaskList(&all);
    // This mask has to match names without a dot as well, since refusals of "up" and "later" are
    // expected.
    AppendFileMask("*.*", &all);
    ExtractFileMaskListArc(&all);
    DoneFileMaskList(&all);
  }
  // Read before the clean-up calls below, so that they cannot affect the result.
  const int32_t status = GetArchiveStatus();
  // heard is local to this function, so the callbacks that hold its address must be removed before
  // it returns.
  SetSetWarningProc(0, nullptr);
  SetSkipFileProc(0, nullptr);
  const DecompExtraFeatures defaults{};
  SetDecompExtraFeatures(&defaults);  // the settings outlive the archive
  DoneArcFile();
  return {heard, status};
}

TEST(PluginLinkRefusal, TestArcRefusesWhatExtractionRefuses) {
  TempDir dir;
  using namespace hand_archive5;
  const std::string rar5 = dir / "rar5.rar";
  // "up" points above the output directory and "in" stays inside it. "later" is a hard link to
  // g.txt, which only comes after it in the archive, so its target does not exist yet.
  testing_support::WriteFileBytes(rar5, Build({Entry5("f.txt"), Entry5("up", kUnixSymlink, "../x"),
                                               Entry5("in", kUnixSymlink, "f.txt"),
                                               Entry5("later", kHardLink, "g.txt"), Entry5("g.txt")}));
  // In the older format a symlink is a stored entry whose data is the target, here "/etc". The
  // Unix host and the mode 0120777 mark it as a link.
  hand_archive::StoredEntry link{"abs", {'/', 'e', 't', 'c'}};
  link.hostOs = 3;
  link.attributes = 0120777;
  const std::string rar20 = dir / "rar20.rar";
  testing_support::WriteFileBytes(rar20, hand_archive::Build({link}));
  using Named = std::vector<std::pair<std::string, int32_t>>;
  struct Case {
    std::string archive;
    bool linksOutside;
    Named refused;
  };
  // Allowing links outside lifts the refusal of "up" and "abs", but not that of "later": a missing
  // target is refused either way.
  const std::vector<Case> cases = {
      {rar5, false, {{"up", kLinkRefusedOutside}, {"later", kLinkRefusedMissingEntry}}},
      {rar5, true, {{"later", kLinkRefusedMissingEntry}}},
      {rar20, false, {{"abs", kLinkRefusedOutside}}},
      {rar20, true, {}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive + (c.linksOutside ? " with links outside" : ""));
    // A new directory for each case, so that a link made in one round cannot be found by the lstat
    // of the next.
    const std::string out = dir / ("out" + std::to_string(round++));
    const auto tested = RunThroughExports(c.archive, true, out, c.linksOutside, true);
    const auto extracted = RunThroughExports(c.archive, false, out, c.linksOutside, true);
    EXPECT_EQ(tested.first.refused, c.refused);
    // The host agreed to skip each refused entry, so the run still ends with status 0.
    EXPECT_EQ(tested.second, 0);
    EXPECT_EQ(extracted.first.refused, c.refused);
    EXPECT_EQ(extracted.second, 0);
    // What is not refused is made as a link.
    const std::string made = out + (c.archive == rar5 ? "/up" : "/abs");
    struct stat st;
    // lstat looks at the link itself; stat would follow "../x", which need not exist. The link
    // must be there exactly when links outside are allowed.
    EXPECT_EQ(lstat(made.c_str(), &st) == 0 && S_ISLNK(st.st_mode), c.linksOutside);
    // No skip-file callback: both stop with a file error.
    const int32_t expected = c.refused.empty() ? 0 : kStatusFileError;
    EXPECT_EQ(RunThroughExports(c.archive, true, out, c.linksOutside, false).second, expected);
    EXPECT_EQ(RunThroughExports(c.archive, false, dir / "fresh", c.linksOutside, false).second, expected);
  }
}

}  // namespace
