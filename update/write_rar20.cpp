// RAR 2.0 archive writers. On any failure the half-written archive is
// deleted and the failing step's status stays.
#include "update/write_rar20.h"

#include "format/add_path.h"
#include "format/compress_entry.h"
#include "format/entry_header.h"
#include "format/host_encoder.h"
#include "interface/context.h"
#include "interface/global_context.h"
#include "interface/status.h"
#include "update/archive_writer.h"
#include "update/solid_order.h"
#include "update/write_list.h"

namespace {

constexpr int kFormat20 = 5;

constexpr int32_t kCipher20 = 20;

bool StartArchive(const FileMaskList* list, bool solid) { return StartNewArchive(list, solid, kCipher20); }
void FinishArchive(bool compressorOpen) { FinishNewArchive(compressorOpen); }

}  // namespace

void WriteRar20(FileMaskList* list) {
  if (!StartArchive(list, false)) return;
  const uint16_t flags = EntryFlagsWord(kFormat20);
  if (!BeginCompressor()) {
    SetStatus(status::noMemory);
    FinishArchive(true);
    return;
  }
  StartWorkersFor(list);
  for (const FileMaskNode* node = list->head; node != nullptr; node = node->next) {
    char sourcePath[kWriteNameSize];
    char storedName[kWriteNameSize];
    if (!BuildEntryNames(*node, sourcePath, storedName)) break;
    AnnounceEntry(sourcePath, storedName);
    if (!AddPath(context, sourcePath, storedName, flags)) {
      SetStatus(status::fileError);  // a failure that left no status of its own
      break;
    }
    if (context.archiveStatus != 0 || !ArchiveWithinLimits()) break;
  }
  FinishArchive(true);
}

void WriteRar20Solid(FileMaskList* list) {
  if (!StartArchive(list, true)) return;
  const uint16_t flags = EntryFlagsWord(kFormat20);

  WriteList writeList{};
  if (const SolidGather gathered = GatherSolidWriteList(list, &writeList); gathered != SolidGather::kListed) {
    FinishArchive(gathered == SolidGather::kNoCompressor);
    return;
  }

  int chainStart = 1;
  uint16_t solidBit = 0;
  for (const WriteNode* node = writeList.head; node != nullptr; node = node->next) {
    AnnounceEntry(node->sourcePath, node->storedName);
    const EntryResult result = AddPath(context, node->sourcePath, node->storedName, flags, solidBit, chainStart);
    if (result == EntryResult::failed) {
      SetStatus(status::fileError);
      break;
    }
    chainStart = result == EntryResult::newChain ? 1 : 0;
    solidBit = result == EntryResult::newChain ? 0 : kFlagSolid;
    if (context.archiveStatus != 0 || !ArchiveWithinLimits()) break;
  }
  FreeWriteList(&writeList);
  FinishArchive(true);
}
