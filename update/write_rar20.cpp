// RAR 2.0 archive writers. On any failure the half-written archive is
// deleted and the failing step's status stays.
#include "update/write_rar20.h"

#include "common/archive_format.h"
#include "format/add_path.h"
#include "format/compress_entry.h"
#include "format/entry_header.h"
#include "format/host_encoder.h"
#include "interface/context.h"
#include "interface/status.h"
#include "update/archive_writer.h"
#include "update/solid_order.h"
#include "update/write_list.h"

namespace {


constexpr int32_t kCipher20 = 20;

bool StartArchive(ArchiveContext& context, const FileMaskList* list, bool solid, const ProgramHeadWriter* head) {
  return StartNewArchive(context, list, solid, kCipher20, head);
}
void FinishArchive(ArchiveContext& context, bool compressorOpen) { FinishNewArchive(context, compressorOpen); }

}  // namespace

void WriteRar20(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head) {
  if (!StartArchive(context, list, false, head)) return;
  const uint16_t flags = EntryFlagsWord(context, kRar20Format);
  if (!BeginCompressor(context)) {
    SetStatus(context, status::noMemory);
    FinishArchive(context, true);
    return;
  }
  StartWorkersFor(context, list);
  for (const FileMaskNode* node = list->head; node != nullptr; node = node->next) {
    char sourcePath[kSourcePathSize];
    char storedName[kWriteNameSize];
    if (!BuildEntryNames(context, *node, sourcePath, storedName)) break;
    AnnounceEntry(context, sourcePath, storedName);
    if (!AddPath(context, sourcePath, storedName, flags)) {
      SetStatus(context, status::fileError);  // a failure that left no status of its own
      break;
    }
    if (context.archiveStatus != 0 || !ArchiveWithinLimits(context)) break;
  }
  FinishArchive(context, true);
}

void WriteRar20Solid(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head) {
  if (!StartArchive(context, list, true, head)) return;
  const uint16_t flags = EntryFlagsWord(context, kRar20Format);

  WriteList writeList{};
  if (const SolidGather gathered = GatherSolidWriteList(context, list, &writeList); gathered != SolidGather::kListed) {
    FinishArchive(context, gathered == SolidGather::kNoCompressor);
    return;
  }

  int chainStart = 1;
  uint16_t solidBit = 0;
  for (const WriteNode* node = writeList.head; node != nullptr; node = node->next) {
    AnnounceEntry(context, node->sourcePath, node->storedName);
    const EntryResult result = AddPath(context, node->sourcePath, node->storedName, flags, solidBit, chainStart);
    if (result == EntryResult::failed) {
      SetStatus(context, status::fileError);
      break;
    }
    chainStart = result == EntryResult::newChain ? 1 : 0;
    solidBit = result == EntryResult::newChain ? 0 : kFlagSolid;
    if (context.archiveStatus != 0 || !ArchiveWithinLimits(context)) break;
  }
  FreeWriteList(&writeList);
  FinishArchive(context, true);
}
