// RAR 1.5 archive writers. On any failure the half-written archive is
// deleted and the failing step's status stays.
#include "update/write_rar15.h"

#include "common/archive_format.h"
#include "format/add_path.h"
#include "format/compress_entry.h"
#include "format/host_encoder.h"
#include "interface/context.h"
#include "interface/status.h"
#include "update/archive_writer.h"
#include "update/solid_order.h"
#include "update/write_list.h"

namespace {

constexpr int32_t kCipher15 = 15;

}  // namespace

void WriteRar15(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head) {
  if (!StartNewArchive(context, list, false, kCipher15, head)) return;
  const uint16_t flags = EntryFlagsWord(context, kRar15Format);
  if (!BeginCompressor(context)) {
    SetStatus(context, status::noMemory);
    FinishNewArchive(context, true);
    return;
  }
  StartWorkersFor(context, list);
  for (const FileMaskNode* node = list->head; node != nullptr; node = node->next) {
    char sourcePath[kSourcePathSize];
    char storedName[kWriteNameSize];
    if (!BuildEntryNames(context, *node, sourcePath, storedName)) break;
    AnnounceEntry(context, sourcePath, storedName);
    if (AddPath(context, sourcePath, storedName, flags, 1) == EntryResult::failed) {
      SetStatus(context, status::fileError);  // a failure that left no status of its own
      break;
    }
    if (context.archiveStatus != 0 || !ArchiveWithinLimits(context)) break;
  }
  FinishNewArchive(context, true);
}

// One chain for the whole archive: it starts with the first compressed file.
// A file that does not compress is passed over (the compressor rolls back)
// and stored after the chain.
void WriteRar15Solid(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head) {
  if (!StartNewArchive(context, list, true, kCipher15, head)) return;
  const uint16_t flags = EntryFlagsWord(context, kRar15Format);

  WriteList writeList{};
  if (const SolidGather gathered = GatherSolidWriteList(context, list, &writeList); gathered != SolidGather::kListed) {
    FinishNewArchive(context, gathered == SolidGather::kNoCompressor);
    return;
  }

  WriteList deferred{};
  int chainStart = 1;
  for (const WriteNode* node = writeList.head; node != nullptr; node = node->next) {
    AnnounceEntry(context, node->sourcePath, node->storedName);
    const EntryResult result = AddPath(context, node->sourcePath, node->storedName, flags, chainStart);
    if (result == EntryResult::failed) {
      SetStatus(context, status::fileError);
      break;
    }
    if (result == EntryResult::deferred) {
      if (!AppendWriteNode(context, NamePair{node->sourcePath, node->storedName}, &deferred)) break;
      continue;
    }
    chainStart = result == EntryResult::newChain ? 1 : 0;
    if (context.archiveStatus != 0 || !ArchiveWithinLimits(context)) break;
  }
  // The files that did not compress, after the chain.
  for (const WriteNode* node = deferred.head; node != nullptr && context.archiveStatus == 0; node = node->next) {
    AnnounceEntry(context, node->sourcePath, node->storedName);
    if (!StoreDeferredPath(context, node->sourcePath, node->storedName, flags)) {
      SetStatus(context, status::fileError);
      break;
    }
    if (!ArchiveWithinLimits(context)) break;
  }
  FreeWriteList(&deferred);
  FreeWriteList(&writeList);
  FinishNewArchive(context, true);
}
