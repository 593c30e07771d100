// Extracting or testing the chosen entries so that one damaged entry does
// not hide the others: the plug-in stops at a failure, so the run is taken
// up again after the entry that failed. In a solid archive the stream
// cannot be taken up again, and the run stops there.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/reading_session.h"
#include "host/selection.h"

struct RunOutcome {
  int32_t status = 0;   // the failure that ended the run, or 0
  int damaged = 0;      // entries named as damaged
  int unreadable = 0;   // entries whose data could not be read from the archive
  int32_t lastDamage = 0;
};

// pass(list, first) runs the plug-in over the entries in list (first: the
// whole selection). Every damaged entry is reported with the archive's name.
RunOutcome RunChosenEntries(Plugin& plugin, ReadingSession& session, const std::vector<ListedEntry>& entries,
                            const Selection& selection,
                            const std::function<void(FileMaskList* list, bool first)>& pass);

// Prints "rarfmt: ARCHIVE: no entry matches 'MASK'" for each mask that
// selected nothing; returns how many there were.
int ReportUnmatched(const std::string& archive, const Selection& selection);
