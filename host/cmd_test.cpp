// rarfmt t ARCHIVE [MASK...]: decodes the entries and checks their CRCs.
// Every entry: the plug-in's test, which writes nothing. A chosen set, and
// what follows a damaged entry, can only be decoded by extraction: that goes
// into a private scratch directory that is removed again. Entries that x
// would refuse for their links (with the same --links-outside) are named.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/first_volume.h"
#include "host/entry_runs.h"
#include "host/reading_session.h"
#include "host/scratch.h"
#include "host/selection.h"
#include "host/status_text.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUsage = "rarfmt t ARCHIVE [-x MASK] [-P PASSWORD] [--links-outside] [MASK...]";
constexpr int32_t kFullNames = 2;

}  // namespace

int RunTest(Plugin& plugin, int argc, char** argv) {
  ReadingSession session;
  session.testing = true;
  if (!ParseReadingArguments(argc, argv, false, kUsage, &session.options, true)) return 64;
  // A reference, not a copy: OpenFromFirstVolume may put another name into options.archive, and
  // the messages below then use that one.
  const std::string& archive = session.options.archive;
  if (int code = 0; !OpenFromFirstVolume(plugin, &session.options.archive, &code)) return code;
  RegisterReadingCallbacks(plugin, session);

  std::vector<ListedEntry> entries;
  int32_t listStatus = 0;
  // A listing that broke off after some entries still goes on to test those; listStatus is kept
  // for the exit code.
  if (!ListAllEntries(plugin, &entries, &listStatus) && entries.empty()) {
    plugin.DoneArcFile();
    return ReportStatus(archive, listStatus);
  }
  const Selection selection = SelectEntries(entries, session.options.masks, session.options.excludes, false);
  const int unmatched = ReportUnmatched(archive, selection);
  if (selection.chosen.empty()) {
    plugin.DoneArcFile();
    if (unmatched > 0) return 2;
    printf("%s: nothing to test\n", archive.c_str());
    return listStatus != 0 ? ReportStatus(archive, listStatus) : 0;
  }
  // TestArc takes no list, so it serves only when nothing was left out. With 9 of 10 entries
  // chosen this is false, and even the first pass goes through extraction.
  const bool everything = selection.chosen.size() == entries.size();
  std::unique_ptr<ScratchDirectory> scratch;
  const int32_t linkOptions = session.options.linksOutside ? kLinksOutsideAllowed : 0;
  auto pass = [&](FileMaskList* list, bool first) {
    if (first && everything) {
      DecompExtraFeatures features{};
      features.pathsMode = kFullNames;
      features.linkOptions = linkOptions;
      plugin.SetDecompExtraFeatures(&features);
      plugin.TestArc();
      return;
    }
    // Passes after a damaged entry come here too, even when the first one used TestArc, because
    // they cover just the remaining entries. The directory and the features are set up once and
    // kept for later passes.
    if (scratch == nullptr) {
      scratch = std::make_unique<ScratchDirectory>();
      if (!scratch->made()) {
        fprintf(stderr, "rarfmt: cannot make a scratch directory (%s)\n", ErrorText(scratch->error()));
        // RunChosenEntries judges a pass by the archive status, so the failure is handed over that
        // way.
        plugin.SetArchiveStatus(5);
        return;
      }
      DecompExtraFeatures features{};
      features.pathsMode = kFullNames;
      features.linkOptions = linkOptions;
      snprintf(features.outputPath, sizeof features.outputPath, "%s", scratch->path().c_str());
      plugin.SetDecompExtraFeatures(&features);
      // A name that already exists in the scratch directory is replaced without a question.
      session.options.overwrite = OverwriteRule::all;
    }
    if (!scratch->made()) return;
    plugin.ExtractFileMaskListArc(list);
  };
  const RunOutcome outcome = RunChosenEntries(plugin, session, entries, selection, pass);
  ClearProgress(session);
  plugin.DoneArcFile();
  if (session.options.quiet) {
    // the exit code says it
  } else if (outcome.status == 0 && outcome.damaged == 0 && outcome.unreadable == 0 && session.refused == 0) {
    printf("%s: %d entr%s tested, all OK\n", archive.c_str(), session.entries, session.entries == 1 ? "y" : "ies");
  } else if (outcome.status == 0) {
    printf("%s: %d entr%s tested", archive.c_str(), session.entries, session.entries == 1 ? "y" : "ies");
    // With 5 entries and 2 refused links alone, the line reads "5 entries tested, 2 that x would
    // refuse"; with one unreadable entry alone it reads "5 entries tested, 0 damaged, 1
    // unreadable".
    if (outcome.damaged > 0 || session.refused == 0) printf(", %d damaged", outcome.damaged);
    if (outcome.unreadable > 0) printf(", %d unreadable", outcome.unreadable);
    if (session.refused > 0) printf(", %d that x would refuse (named above)", session.refused);
    printf("\n");
  }
  // The order ranks the outcomes: a failure that ended the run, damaged or unreadable entries, a
  // listing cut short, unmatched masks, refused links. One damaged entry and one refused link
  // together give the code for the damage.
  if (outcome.status != 0) return ReportStatus(session, outcome.status);
  if (outcome.damaged > 0 || outcome.unreadable > 0) return ExitCodeForStatus(outcome.lastDamage);
  if (listStatus != 0) return ReportStatus(session, listStatus);
  if (unmatched > 0) return 2;
  return session.refused > 0 ? 1 : 0;
}
