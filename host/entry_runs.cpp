#include "host/entry_runs.h"

#include <cstdio>

#include "host/display_name.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "rarfmt.h"

namespace {

bool IsDataFailure(int32_t status) { return status == kStatusCrcError || status == kStatusDamaged; }

// The chosen entry the plug-in was working on, from `from` on; npos when unknown.
size_t FindCurrent(const std::vector<ListedEntry>& entries, const Selection& selection, size_t from,
                   const std::string& current) {
  // The search begins at from, so an earlier entry of the same name, already dealt with, is not
  // found again.
  for (size_t k = from; k < selection.chosen.size(); k++)
    if (entries[selection.chosen[k]].hostName == current) return k;
  return std::string::npos;
}

}  // namespace

RunOutcome RunChosenEntries(Plugin& plugin, ReadingSession& session, const std::vector<ListedEntry>& entries,
                            const Selection& selection,
                            const std::function<void(FileMaskList* list, bool first)>& pass) {
  RunOutcome outcome;
  const std::string& archive = session.options.archive;
  size_t from = 0;
  for (;;) {
    session.current.clear();
    session.notReadReason = -1;
    FileMaskList list;
    if (!BuildChosenMaskList(plugin, entries, selection, from, &list)) {
      outcome.status = 8;  // the list could not be built: not enough memory
      return outcome;
    }
    CatchInterrupt();
    pass(&list, from == 0);
    ReleaseInterrupt();
    const int32_t status = plugin.GetArchiveStatus();
    plugin.DoneFileMaskList(&list);
    if (status == 0) return outcome;
    ClearProgress(session);
    // An entry whose data could not be read is named with the reason; the
    // entries after it are read as after damage.
    const bool unreadable = status == kStatusFileError && session.notReadReason > 0;
    if (!IsDataFailure(status) && !unreadable) {
      outcome.status = status;
      return outcome;
    }
    const size_t k = FindCurrent(entries, selection, from, session.current);
    if (k == std::string::npos) {
      outcome.status = status;  // damage outside any entry: reported as the archive's
      return outcome;
    }
    const ListedEntry& bad = entries[selection.chosen[k]];
    outcome.lastDamage = status;
    if (unreadable) {
      outcome.unreadable++;
      fprintf(stderr, "rarfmt: %s: %s: cannot be read from the archive (%s)\n", archive.c_str(),
              Printable(bad.name).c_str(), ErrorText(session.notReadReason));
    } else {
      outcome.damaged++;
      fprintf(stderr, "rarfmt: %s: %s: %s\n", archive.c_str(), Printable(bad.name).c_str(),
              status == kStatusCrcError ? "the data is damaged (CRC error) or the password is wrong"
                                         : "the entry is damaged");
    }
    const size_t index = selection.chosen[k];
    if (index + 1 < entries.size() && entries[index + 1].solid) {
      fprintf(stderr, "rarfmt: %s: the solid stream breaks at %s; the entries after it cannot be read\n",
              archive.c_str(), Printable(bad.name).c_str());
      return outcome;
    }
    from = k + 1;
    if (from >= selection.chosen.size()) return outcome;
    plugin.SetArchiveStatus(0);  // the next run must see its own failures
  }
}

int ReportUnmatched(const std::string& archive, const Selection& selection) {
  for (const std::string& mask : selection.unmatched)
    fprintf(stderr, "rarfmt: %s: no entry matches '%s'\n", archive.c_str(), Printable(mask).c_str());
  return static_cast<int>(selection.unmatched.size());
}
