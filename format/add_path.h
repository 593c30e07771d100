// The add-path operation: one name of a write list into the archive being
// written, whatever it is on disk (missing, a directory, a file).
#pragma once
#include <cstdint>

#include "format/compress_entry.h"

struct ArchiveContext;

// A directory entry: no data, the directory's creation time, dictionary
// field 7; in format 5 (version 20) also the solid bit.
// True on success or when the host said skip, false on failure.
bool WriteDirectoryEntry(ArchiveContext& context, const char* path, const char* storedName, uint16_t solidBit,
                         int version);

// Format 5 within a solid chain: newChain when the next entry starts a new
// chain, continues when it continues this one. A skipped missing file
// leaves the chain as it was; a directory ends it.
EntryResult AddPath(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags,
                    uint16_t solidBit, int chainStart);

// Format 5, every file on its own. False on failure.
bool AddPath(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags);

// Format 4 (RAR 1.5 data): chainStart 1 while no chain has started.
// newChain when the next entry starts a new chain, continues when it
// continues this one, deferred when in a solid archive the entry
// cannot stand inside the chain (a directory, a link, an empty file or one
// that did not compress): the writer adds it after the chain with
// StoreDeferredPath. Skipped missing files leave the chain as it was.
EntryResult AddPath(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags, int chainStart);

// Format 4: a deferred entry, written without compression. True on success
// (or when the host said skip a file that has gone meanwhile), false on
// failure.
bool StoreDeferredPath(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags);

// The skip-file contract for a name that does not exist on disk: true when
// the host said to leave it out; otherwise false with the status set (2926
// on cancel, 5 for any other answer or without a callback).
bool SkipMissingFile(ArchiveContext& context, const char* path);
