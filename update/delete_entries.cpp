// Deleting from an archive that is not solid: every block is copied into a
// temporary archive except the entries the host's masks select.
#include <cstring>

#include "format/header_reader.h"
#include "interface/callbacks.h"
#include "interface/context.h"
#include "interface/mask_list.h"
#include "interface/status.h"
#include "update/archive_copy.h"
#include "update/operations.h"
#include "update/temp_files.h"

// Tells the host that an entry goes: file-name and progress callbacks.
bool AnnounceDeletion(ArchiveContext& context, const char* entryName) {
  char shown[kPathSize + 1];
  shown[0] = '\\';
  size_t n = strnlen(entryName, kPathSize - 1);
  memcpy(shown + 1, entryName, n);
  shown[n + 1] = '\0';
  NotifyFileName(context, shown, shown);
  return ReportProgress(context, 100, 0);
}

bool IsSelectedForDeletion(const char* entryName, const FileMaskList* masks) {
  // An empty list selects nothing: deleting never empties an archive by accident.
  if (masks == nullptr || masks->head == nullptr) return false;
  if (MatchesMaskList(entryName, masks)) return true;
  // A directory entry is also selected by its name without the backslash.
  char bare[kPathSize];
  size_t n = strnlen(entryName, sizeof bare - 1);
  if (n < 2 || entryName[n - 1] != '\\') return false;
  memcpy(bare, entryName, n - 1);
  bare[n - 1] = '\0';
  return MatchesMaskList(bare, masks);
}

void DeleteByCopying(ArchiveContext& context, FileMaskList* list) {
  context.archiveStatus = status::ok;
  ArcFileList records{};
  ReadEntryRecords(context, &records, nullptr);
  char temp[kTempArchiveNameSize] = "";
  if (context.archiveStatus != 0 || !CreateTempArchive(context, temp)) {
    FreeEntryRecords(&records);
    return;
  }
  if (OpenSourceAndCopyHead(context)) {
    for (const ArcFileEntry* r = records.head; r != nullptr && context.archiveStatus == 0; r = r->next) {
      if (r->blockType == kBlockEntry && IsSelectedForDeletion(r->entryName, list)) {
        AnnounceDeletion(context, r->entryName);
        continue;
      }
      CopyBlockRecord(context, *r);
    }
  }
  CloseSource(context);
  FreeEntryRecords(&records);
  if (context.archiveStatus != 0) {
    AbandonTempArchive(context, temp);
    return;
  }
  FinishTempArchive(context, temp);
}
