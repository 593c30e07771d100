// The add-path operation: one name of a write list into the archive being
// written, whatever it is on disk (missing, a directory, a file).
#pragma once
#include <cstdint>

// A directory entry: no data, the directory's creation time, dictionary
// field 7 in format 5 (version 20) with the solid bit, flags 0 in format 4.
// Returns 1 on success or when the host said skip, 0 on failure.
int WriteDirectoryEntry(const char* path, const char* storedName, uint16_t solidBit, int version);

// Format 5 within a solid chain. Returns 0 on failure, 1 when the next entry
// starts a new chain, 2 when it continues this one. A skipped missing file
// leaves the chain as it was; a directory ends it.
int AddPath(const char* path, const char* storedName, uint16_t flags, uint16_t solidBit,
            int chainStart);

// Format 5, every file on its own. Returns 0 on failure, 1 on success.
int AddPath(const char* path, const char* storedName, uint16_t flags);

// The skip-file contract for a name that does not exist on disk: true when
// the host said to leave it out; otherwise false with the status set (2926
// on cancel, 5 for any other answer or without a callback).
bool SkipMissingFile(const char* path);
