// rarfmt p ARCHIVE NAME: writes a file of the archive to standard output.
// The plug-in extracts only to disk: the file goes through a private scratch
// directory, which is removed again.
#include <cstdio>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/first_volume.h"
#include "host/display_name.h"
#include "host/entry_runs.h"
#include "host/reading_session.h"
#include "host/scratch.h"
#include "host/selection.h"
#include "host/status_text.h"
#include "platform/file_io.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

constexpr const char* kUsage = "rarfmt p ARCHIVE [-P PASSWORD] NAME";
constexpr int32_t kFullNames = 2;

// Copies the extracted file to standard output; false on a read or write failure.
bool CopyToOutput(const std::string& hostPath) {
  // A link entry's data is its target: that text, as the archive holds it.
  if (IsSymbolicLink(hostPath.c_str()) == 1) {
    char target[4096];
    size_t length = 0;
    if (ReadLinkTarget(hostPath.c_str(), target, sizeof target, &length) != 0) return false;
    return fwrite(target, 1, length, stdout) == length && fflush(stdout) == 0;
  }
  FileHandle in = FileOpen(hostPath.c_str(), "rb");
  if (in == kInvalidHandle) return false;
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    int32_t n = FileRead(buffer.data(), static_cast<int32_t>(buffer.size()), in);
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (fwrite(buffer.data(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
      ok = false;
      break;
    }
  }
  FileClose(in);
  return fflush(stdout) == 0 && ok;
}

}  // namespace

int RunPrint(Plugin& plugin, int argc, char** argv) {
  ReadingSession session;
  if (!ParseReadingArguments(argc, argv, false, kUsage, &session.options)) return 64;
  const std::string& archive = session.options.archive;
  if (session.options.masks.empty()) {
    fprintf(stderr, "rarfmt: name the file to print\nusage: %s\n", kUsage);
    return 64;
  }
  if (int code = 0; !OpenFromFirstVolume(plugin, &session.options.archive, &code)) return code;
  RegisterReadingCallbacks(plugin, session);
  session.showProgress = false;  // standard output carries the file alone

  std::vector<ListedEntry> entries;
  int32_t listStatus = 0;
  if (!ListAllEntries(plugin, &entries, &listStatus) && entries.empty()) {
    plugin.DoneArcFile();
    return ReportStatus(archive, listStatus);
  }
  const Selection selection = SelectEntries(entries, session.options.masks, session.options.excludes, true);
  const int unmatched = ReportUnmatched(archive, selection);
  if (selection.chosen.empty()) {
    plugin.DoneArcFile();
    if (unmatched == 0) fprintf(stderr, "rarfmt: %s: the names given select no file\n", archive.c_str());
    return 2;
  }
  ScratchDirectory scratch;
  if (!scratch.made()) {
    plugin.DoneArcFile();
    fprintf(stderr, "rarfmt: cannot make a scratch directory (%s)\n", ErrorText(scratch.error()));
    return 3;
  }
  DecompExtraFeatures features{};
  features.pathsMode = kFullNames;
  snprintf(features.outputPath, sizeof features.outputPath, "%s", scratch.path().c_str());
  plugin.SetDecompExtraFeatures(&features);
  session.options.overwrite = OverwriteRule::all;

  const RunOutcome outcome = RunChosenEntries(plugin, session, entries, selection,
                                              [&](FileMaskList* list, bool) { plugin.ExtractFileMaskListArc(list); });
  plugin.DoneArcFile();
  if (outcome.status != 0) return ReportStatus(session, outcome.status);
  // In archive order; a damaged file has been named and is not printed.
  MakeOutputBinary();
  for (size_t index : selection.chosen) {
    const std::string path = scratch.path() + entries[index].hostName;
    if (IsExistingFile(path.c_str()) == 0 && IsSymbolicLink(path.c_str()) != 1) continue;
    if (!CopyToOutput(path)) {
      fprintf(stderr, "rarfmt: %s: writing to standard output failed\n", Printable(entries[index].name).c_str());
      return 3;
    }
  }
  if (outcome.damaged > 0 || outcome.unreadable > 0) return ExitCodeForStatus(outcome.lastDamage);
  if (session.refused > 0) return 1;  // named already; nothing of it was printed
  return unmatched > 0 ? 2 : 0;
}
