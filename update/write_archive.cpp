// The writers' loop over their format's steps.
#include "update/write_archive.h"

#include "format/entry_header.h"
#include "format/host_encoder.h"
#include "interface/context.h"
#include "interface/status.h"
#include "update/archive_writer.h"
#include "update/solid_order.h"
#include "update/write_list.h"

namespace {

// The chain after an entry of a solid write: a stored or empty file, a
// directory or a link ends it; a compressed file carries it on.
EntryChain NextInChain(const EntryChain& chain, EntryResult result) {
  const bool fresh = result == EntryResult::newChain;
  // The flags word passes through unchanged; only the other two fields move, and in opposite
  // directions. A newChain result gives solidBit 0 and chainStart 1, any other gives kFlagSolid
  // and 0.
  return EntryChain{chain.flags, static_cast<uint16_t>(fresh ? 0 : kFlagSolid), fresh ? 1 : 0};
}

// One entry; false once the write is to end (the status then says why).
bool WriteOne(ArchiveContext& context, const WriterSteps& steps, const char* sourcePath, const char* storedName,
              EntryChain& chain, bool solid, WriteList* deferred) {
  AnnounceEntry(context, sourcePath, storedName);
  const EntryResult result = steps.addEntry(context, sourcePath, storedName, chain);
  if (result == EntryResult::failed) {
    SetStatus(context, status::fileError);  // a failure that left no status of its own
    return false;
  }
  // Returning here leaves the chain as it was, so the next entry takes the place this one gave up:
  // if the very first file is deferred, the second still gets chainStart 1.
  if (result == EntryResult::deferred) return AppendWriteNode(context, NamePair{sourcePath, storedName}, deferred);
  if (solid) chain = NextInChain(chain, result);
  // The limits are checked after the entry is in, so a false ends the loop before another one
  // starts.
  return context.archiveStatus == 0 && ArchiveWithinLimits(context);
}

// The entries that could not stand inside the chain, after it.
void WriteDeferred(ArchiveContext& context, const WriterSteps& steps, const WriteList& deferred, uint16_t flags) {
  // These entries get the bare flags word with no solid bit, since the chain is already closed
  // when they are stored.
  for (const WriteNode* node = deferred.head; node != nullptr && context.archiveStatus == 0; node = node->next) {
    AnnounceEntry(context, node->sourcePath, node->storedName);
    if (!steps.storeDeferred(context, node->sourcePath, node->storedName, flags)) {
      SetStatus(context, status::fileError);
      break;
    }
    if (!ArchiveWithinLimits(context)) break;
  }
}

void WriteInListOrder(ArchiveContext& context, FileMaskList* list, const WriterSteps& steps, EntryChain& chain,
                      WriteList* deferred) {
  StartWorkersFor(context, list);
  for (const FileMaskNode* node = list->head; node != nullptr; node = node->next) {
    char sourcePath[kSourcePathSize];
    char storedName[kSourcePathSize];
    // BuildEntryNames has set the status by now, so leaving the loop is enough for WriteArchive to
    // see the failure.
    if (!BuildEntryNames(context, *node, sourcePath, storedName)) break;
    // With solid false the chain is never advanced: each entry gets the solidBit 0 and chainStart
    // 1 that WriteArchive set.
    if (!WriteOne(context, steps, sourcePath, storedName, chain, false, deferred)) break;
  }
}

void WriteInSolidOrder(ArchiveContext& context, const WriteList& writeList, const WriterSteps& steps,
                       EntryChain& chain, WriteList* deferred) {
  for (const WriteNode* node = writeList.head; node != nullptr; node = node->next) {
    if (!WriteOne(context, steps, node->sourcePath, node->storedName, chain, true, deferred)) break;
  }
}

}  // namespace

void WriteArchive(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head,
                  const WriterSteps& steps, bool solid) {
  if (!StartNewArchive(context, list, solid, steps.cipherVersion, head, steps.encodeStart)) return;
  EntryChain chain{EntryFlagsWord(context, steps.format), 0, 1};
  WriteList deferred{};
  if (solid) {
    WriteList writeList{};
    // Only kNoCompressor hands true to FinishNewArchive, as the failed BeginCompressor below does;
    // other failed gatherings hand it false.
    if (const SolidGather gathered = GatherSolidWriteList(context, list, &writeList); gathered != SolidGather::kListed) {
      FinishNewArchive(context, gathered == SolidGather::kNoCompressor);
      return;
    }
    // The survey has to come before the first entry, because what it tells the encoder concerns
    // the whole chain.
    if (steps.surveyChain != nullptr) steps.surveyChain(context, writeList);
    WriteInSolidOrder(context, writeList, steps, chain, &deferred);
    // The deferred list holds its own copies of the names, so the sorted list can go before
    // WriteDeferred runs.
    FreeWriteList(&writeList);
  } else {
    if (!BeginCompressor(context)) {
      SetStatus(context, status::noMemory);
      FinishNewArchive(context, true);
      return;
    }
    WriteInListOrder(context, list, steps, chain, &deferred);
  }
  if (steps.storeDeferred != nullptr && context.archiveStatus == 0) WriteDeferred(context, steps, deferred, chain.flags);
  FreeWriteList(&deferred);
  // The end goes in after the deferred entries, and only while the status is still 0, so a failed
  // write gets none.
  if (steps.writeEnd != nullptr && context.archiveStatus == 0 && !steps.writeEnd(context))
    SetStatus(context, status::shortWrite);
  FinishNewArchive(context, true);
}
