// The one loop of the new-archive writers. A format is a set of steps: the
// cipher its entries take, the flags word it starts from, the per-entry step
// and, where the format has one, the store of entries put after a solid
// chain. The loop owns the order of the entries, the chain from one entry to
// the next, and the clean-up when anything fails.
#pragma once
#include <cstdint>

#include "format/compress_entry.h"
#include "rarfmt.h"
#include "update/archive_writer.h"
#include "update/write_list.h"

struct ArchiveContext;
struct ProgramHeadWriter;

// Where the next entry stands in its solid chain. An archive that is not
// solid keeps every entry at the start of its own chain.
struct EntryChain {
  uint16_t flags;      // the write's entry flags word
  uint16_t solidBit;   // 0, or the solid bit while the chain continues
  int chainStart;      // 1: the entry begins a new chain
};

struct WriterSteps {
  int32_t format;         // the settings' archive format (common/archive_format.h)
  int32_t cipherVersion;  // the cipher entries take when a password is set
  // One name into the archive: a file, a directory, a link or a missing
  // file the host skips. Its answer steers the chain.
  EntryResult (*addEntry)(ArchiveContext& context, const char* sourcePath, const char* storedName,
                          const EntryChain& chain);
  // An entry that answered deferred, written after the chain; null where
  // no entry defers. True on success.
  bool (*storeDeferred)(ArchiveContext& context, const char* sourcePath, const char* storedName, uint16_t flags);
  // The marker and main header of a block format other than RAR 1.5/2.0's;
  // null for theirs.
  ArchiveStartEncoder encodeStart = nullptr;
  // What follows the last entry, where the format has an end; true on success.
  bool (*writeEnd)(ArchiveContext& context) = nullptr;
  // A solid write's sorted list before its first entry: what the encoder
  // may learn of the whole chain (the bytes it holds).
  void (*surveyChain)(ArchiveContext& context, const WriteList& list) = nullptr;
};

// A new archive of the host's list: in the list's own order, each entry on
// its own chain and coded ahead by the entry workers; or, solid, as one
// chain of the list sorted into the solid order. The half-written archive
// goes on any failure, with the failing step's status.
void WriteArchive(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head,
                  const WriterSteps& steps, bool solid);
