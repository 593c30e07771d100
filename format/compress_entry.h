// The per-file step of an archive write: one file into the archive being
// written, compressed, or stored when compression does not pay.
#pragma once
#include <cstdint>

#include "platform/file_io.h"
#include "platform/platform.h"

struct ArchiveContext;

// Answers of the per-file step and of AddPath.
enum class EntryResult {
  failed,     // the status is set
  newChain,   // the next entry starts a new solid chain
  continues,  // the next entry continues the chain
  deferred,   // solid RAR 1.5: store the file after the chain
};

// Entries of 2 GB or more do not fit the format's 32-bit sizes.
constexpr int64_t kMaxEntrySize = INT32_MAX;

// A file opened already, with what the open file told (OpenEntry); the
// per-file step closes it. Without one (handle kInvalidHandle) the step
// opens the file itself, unless a worker holds it open (atWorker): then the
// worker's data comes with its handle when the entry reads the file again.
struct OpenedInput {
  FileHandle handle = kInvalidHandle;
  InputFileFacts facts{};
  bool atWorker = false;
};

// RAR 2.0 data within a solid chain: solidBit is 0 or 0x10, chainStart 1
// when the file begins a new chain. newChain when the file was stored or
// empty, continues when it was compressed.
EntryResult CompressEntry(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags,
                          uint16_t solidBit, int chainStart, uint32_t attributes, OpenedInput* opened = nullptr);

// RAR 1.5 data (format 4): chainStart 1 when the file begins a new chain;
// a further file carries the solid bit. newChain while no chain has
// started, continues otherwise. A file that does not compress is stored at
// once, except in a solid archive: there an empty file, or one that did not
// compress, is not written (the compressor rolls back to its last compressed
// file) and the answer is deferred.
EntryResult CompressEntry(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags,
                          int chainStart, uint32_t attributes, OpenedInput* opened = nullptr);

// RAR 1.5 data stored without a try at compressing it (a deferred file).
// False on failure.
bool StoreRar15Entry(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags,
                     uint32_t attributes, OpenedInput* opened = nullptr);

// RAR 2.0 data, every file on its own chain. False on failure.
bool CompressEntry(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags,
                   uint32_t attributes, OpenedInput* opened = nullptr);

