// Each entry tested on its own.
#include "reader/entry_check.h"

#include "interface/context.h"
#include "reader/unrar_binding.h"

std::vector<bool> CheckEachEntry(ArchiveContext& context, const char* archive) {
  std::vector<bool> checks;
  const int32_t before = context.archiveStatus;
  // Starts the walk from a clear status, so an earlier error is not taken for one of this run.
  context.archiveStatus = 0;
  LibraryRun candidate(context, archive);
  VisitEntryHeaders(candidate, RAR_OM_EXTRACT, [&](LibraryRun& run, void* handle, RARHeaderDataEx&) {
    checks.push_back(run.unrar.processFile(handle, RAR_TEST, nullptr, nullptr) == ERAR_SUCCESS);
    // A failed entry is only recorded as false; stopping here would leave later entries
    // unanswered.
    return true;
  });
  context.archiveStatus = before;
  return checks;
}
