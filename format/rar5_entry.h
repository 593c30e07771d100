// The per-entry step of a RAR 5 archive: one name of a write list as a file
// (compressed, or stored when compression does not pay), a directory, a
// symbolic link, or a missing file the host skips.
#pragma once
#include <cstdint>

#include "format/compress_entry.h"

struct ArchiveContext;

// chainStart 1 when the entry begins a new window. newChain when the next
// entry starts a new one (after a stored file, a directory, a link),
// continues when it may continue this one; an empty file or a skipped
// missing file leaves the chain as it was.
EntryResult AddRar5Path(ArchiveContext& context, const char* path, const char* storedName, int chainStart);

// The window a chain of the dictionary takes when it holds at most
// expectedBytes: no larger than the bytes need.
uint32_t Rar5WindowFor(uint32_t dictionary, uint64_t expectedBytes);
