// rarfmt x ARCHIVE [-o DIR] [MASK...]: extracts with the stored directories;
// rarfmt e: the same, every file straight into the output directory.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/first_volume.h"
#include "host/display_name.h"
#include "host/entry_runs.h"
#include "host/reading_session.h"
#include "host/selection.h"
#include "host/status_text.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

// Lists the archive, lets the host select entries, and has the plug-in extract them in runs, for
// both commands through one function. The two commands differ only in the paths mode and the usage
// text; the mode also decides whether directories can be selected. The session's counters and the
// run's outcome then give the summary and the exit code. Each return after a successful open must
// call DoneArcFile first.
constexpr int32_t kNamesOnly = 0;
constexpr int32_t kFullNames = 2;

// Makes the output directory and its missing parents.
bool MakeOutputDirectory(const std::string& dir) {
  // Each separator ends a part, and so does the end of the string: "a/b/c" makes "a", "a/b",
  // "a/b/c". Starting at 1 keeps a leading slash from giving an empty part. Parts that exist are
  // passed over, and an empty dir makes nothing and succeeds.
  for (size_t i = 1; i <= dir.size(); i++) {
    if (i < dir.size() && dir[i] != '/' && dir[i] != '\\') continue;
    std::string part = dir.substr(0, i);
    if (!IsExistingDirectory(part.c_str()) && MakeDirectory(part.c_str()) != 0) return false;
  }
  return true;
}

int Extract(Plugin& plugin, int argc, char** argv, int32_t pathsMode, const char* usage) {
  ReadingSession session;
  session.options.outputDir.assign(1, '.');  // not = ".": a false -Wrestrict in g++ 12
  if (!ParseReadingArguments(argc, argv, true, usage, &session.options)) return 64;
  // A reference, not a copy: OpenFromFirstVolume gets a pointer to the same string, so later
  // messages use the name it leaves there.
  const std::string& archive = session.options.archive;
  const std::string& output = session.options.outputDir;
  if (int code = 0; !OpenFromFirstVolume(plugin, &session.options.archive, &code)) return code;
  RegisterReadingCallbacks(plugin, session);

  // The host chooses the entries; e takes files only, so that it makes no
  // directory below the output directory.
  std::vector<ListedEntry> entries;
  int32_t listStatus = 0;
  // A listing that broke off after some entries goes on with those; listStatus is kept and decides
  // the exit code further down.
  if (!ListAllEntries(plugin, &entries, &listStatus) && entries.empty()) {
    plugin.DoneArcFile();
    return ReportStatus(archive, listStatus);
  }
  const Selection selection =
      SelectEntries(entries, session.options.masks, session.options.excludes, pathsMode == kNamesOnly);
  const int unmatched = ReportUnmatched(archive, selection);
  if (selection.chosen.empty()) {
    plugin.DoneArcFile();
    if (unmatched > 0) return 2;
    printf("%s: nothing to extract\n", archive.c_str());
    return listStatus != 0 ? ReportStatus(archive, listStatus) : 0;
  }
  // Made only once something is chosen, so a run that selects nothing leaves no new directory
  // behind.
  if (!MakeOutputDirectory(output)) {
    plugin.DoneArcFile();
    fprintf(stderr, "rarfmt: cannot make the output directory %s\n", output.c_str());
    return 3;
  }
  DecompExtraFeatures features{};
  features.pathsMode = pathsMode;
  if (session.options.linksOutside) features.linkOptions = kLinksOutsideAllowed;
  snprintf(features.outputPath, sizeof features.outputPath, "%s", HostForm(output).c_str());
  plugin.SetDecompExtraFeatures(&features);

  const RunOutcome outcome = RunChosenEntries(plugin, session, entries, selection,
                                              [&](FileMaskList* list, bool) { plugin.ExtractFileMaskListArc(list); });
  ClearProgress(session);
  plugin.DoneArcFile();
  // Entries that were kept, refused, damaged or unreadable do not count as extracted: 10 entries
  // with 2 kept, 1 refused and 1 damaged give 6.
  const int32_t extracted = session.entries - session.kept - session.refused - outcome.damaged - outcome.unreadable;
  if (outcome.status == 0 && !session.options.quiet) {
    printf("%s: %d entr%s extracted to %s", archive.c_str(), extracted, extracted == 1 ? "y" : "ies", output.c_str());
    if (session.kept > 0) printf(", %d existing file%s kept", session.kept, session.kept == 1 ? "" : "s");
    if (outcome.damaged > 0) printf(", %d damaged", outcome.damaged);
    if (outcome.unreadable > 0) printf(", %d unreadable", outcome.unreadable);
    printf("\n");
  }
  if (outcome.status != 0) return ReportStatus(session, outcome.status);
  // Entries that could not be created are part of refused and get their own message: with 3
  // refused and 1 of them not created, the first message says 2 and the second 1.
  const int32_t refusedOther = session.refused - session.notCreated;
  if (refusedOther > 0) {
    fprintf(stderr, "rarfmt: %s: %d entr%s refused (named above)\n", archive.c_str(), refusedOther,
            refusedOther == 1 ? "y" : "ies");
  }
  if (session.notCreated > 0) {
    fprintf(stderr, "rarfmt: %s: %d entr%s could not be created (see above)\n", archive.c_str(), session.notCreated,
            session.notCreated == 1 ? "y" : "ies");
  }
  // The order ranks the results: damage comes before a listing that failed part-way, then masks
  // that matched nothing, then refused entries.
  if (outcome.damaged > 0 || outcome.unreadable > 0) return ExitCodeForStatus(outcome.lastDamage);
  if (listStatus != 0) return ReportStatus(session, listStatus);
  if (unmatched > 0) return 2;
  return session.refused > 0 ? 1 : 0;
}

}  // namespace

int RunExtract(Plugin& plugin, int argc, char** argv) {
  return Extract(plugin, argc, argv, kFullNames, "rarfmt x ARCHIVE [-o DIR] [-y|-n] [-x MASK] [-P PASSWORD] [MASK...]");
}

int RunExtractFlat(Plugin& plugin, int argc, char** argv) {
  return Extract(plugin, argc, argv, kNamesOnly, "rarfmt e ARCHIVE [-o DIR] [-y|-n] [-x MASK] [-P PASSWORD] [MASK...]");
}
