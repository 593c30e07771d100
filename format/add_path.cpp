// Add-path and directory entries.
#include "format/add_path.h"

#include <cstring>

#include "format/compress_entry.h"
#include "common/checksum.h"
#include "format/entry_header.h"
#include "format/entry_workers.h"
#include "format/file_attributes.h"
#include "format/store_entry.h"
#include "interface/callbacks.h"
#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

constexpr int kVersion15 = 15;
constexpr int kVersion20 = 20;
constexpr size_t kLinkTargetSize = 4096;

EntryResult ChainUnchanged(int chainStart) { return chainStart != 0 ? EntryResult::newChain : EntryResult::continues; }

uint32_t DosTimeOf(int64_t seconds) {
  DosDateTime dos{};
  if (!UnixTimeToDos(seconds, &dos)) {
    dos.date = kDosDateOutOfRange;
    dos.time = 0;
  }
  return static_cast<uint32_t>(dos.date) << 16 | dos.time;
}

bool FollowsLinks(ArchiveContext& context) { return context.followLinks != 0; }

// A path as one look finds it: described, and opened when it is a regular
// file. An input the entry did not take is closed.
struct PathInput {
  EntryStat entry{};
  OpenedInput opened{};
  int error = 0;
  PathInput(ArchiveContext& context, const char* path) {
    // A file a worker codes is opened and described there, once.
    opened.atWorker = TakeWorkerLook(context, path, &entry, &opened.facts, &error);
    if (!opened.atWorker) opened.handle = OpenEntry(path, FollowsLinks(context), &entry, &opened.facts, &error);
  }
  ~PathInput() {
    if (opened.handle != kInvalidHandle) FileClose(opened.handle);
  }
  PathInput(const PathInput&) = delete;
  PathInput& operator=(const PathInput&) = delete;
};

// A symbolic link as a Unix link entry: its mode as attributes, its target
// as the stored data. A link that cannot be read goes through the skip-file
// contract like a file that vanished.
bool WriteLinkEntry(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags,
                    const EntryStat& entry, int version = kVersion20) {
  char target[kLinkTargetSize];
  size_t length = 0;
  if (ReadLinkTarget(path, target, sizeof target, &length) != 0 || length == 0) {
    return SkipMissingFile(context, path);
  }
  const int64_t packed = StoredPackedSize(context, static_cast<int64_t>(length));
  EntryHeader header{};
  header.headFlags = flags;
  header.packSize = static_cast<uint32_t>(packed);
  header.unpSize = static_cast<uint32_t>(length);
  header.hostOs = NativeHostOs();
  header.fileTime = DosTimeOf(entry.writeTime);
  header.method = kMethodStored;
  header.attributes = entry.attributes;
  // The CRC goes into the header before the data, so it is computed first.
  header.fileCrc = ~CrcUpdate(0xFFFFFFFFu, target, length);
  if (!WriteEntryHeader(context, header, storedName, version)) return false;
  return StoreEntryBytes(context, reinterpret_cast<const uint8_t*>(target), static_cast<int32_t>(length));
}

}  // namespace

bool SkipMissingFile(ArchiveContext& context, const char* path) {
  if (AskHostToSkip(context, path) == kLeaveOut) return true;
  // Any answer but "skip" ends the write; it is reported, never taken for success.
  SetStatus(context, status::fileError);
  return false;
}

bool WriteDirectoryEntry(ArchiveContext& context, const char* path, const char* storedName, uint16_t solidBit,
                         int version) {
  EntryStat entry{};
  if (QueryEntry(path, true, &entry) != 0) return SkipMissingFile(context, path);

  EntryHeader header{};
  // RAR 1.5 entries mark a directory by the dictionary field too: without
  // it one reader takes the entry for a file and cannot extract below it.
  header.headFlags = static_cast<uint16_t>((version == kVersion20 ? solidBit : 0) | kFlagDirectory);
  header.hostOs = NativeHostOs();
  header.fileTime = DosTimeOf(entry.writeTime);
  header.method = kMethodCompressed;
  header.attributes = entry.attributes;

  char name[kPathSize];
  size_t n = strlen(storedName);
  if (n >= sizeof name) {
    SetStatus(context, status::fileError);
    return false;
  }
  memcpy(name, storedName, n + 1);
  if (n > 3 && name[n - 1] == '\\') name[n - 1] = '\0';
  return WriteEntryHeader(context, header, name, version);
}

EntryResult AddPath(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags,
                    uint16_t solidBit, int chainStart) {
  PathInput input(context, path);
  const EntryStat& entry = input.entry;
  if (input.error != 0) return SkipMissingFile(context, path) ? ChainUnchanged(chainStart) : EntryResult::failed;
  if (entry.link) {
    return WriteLinkEntry(context, path, storedName, flags, entry) ? EntryResult::newChain : EntryResult::failed;
  }
  // A directory header between two members of a solid stream makes some
  // readers lose their place in it: the file after a directory starts anew.
  if (entry.directory) {
    return WriteDirectoryEntry(context, path, storedName, solidBit, kVersion20) ? EntryResult::newChain
                                                                                : EntryResult::failed;
  }
  return CompressEntry(context, path, storedName, flags, solidBit, chainStart, entry.attributes, &input.opened);
}

bool AddPath(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags) {
  PathInput input(context, path);
  const EntryStat& entry = input.entry;
  if (input.error != 0) return SkipMissingFile(context, path);
  if (entry.link) return WriteLinkEntry(context, path, storedName, flags, entry);
  if (entry.directory) return WriteDirectoryEntry(context, path, storedName, 0, kVersion20);
  return CompressEntry(context, path, storedName, flags, entry.attributes, &input.opened);
}

EntryResult AddPath(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags, int chainStart) {
  PathInput input(context, path);
  const EntryStat& entry = input.entry;
  if (input.error != 0) return SkipMissingFile(context, path) ? ChainUnchanged(chainStart) : EntryResult::failed;
  // Inside a solid chain an entry without compressed data makes a reader
  // lose its place in the stream: it goes after the chain.
  if ((entry.link || entry.directory) && context.solidArchive != 0) return EntryResult::deferred;
  if (entry.link) {
    const bool written = WriteLinkEntry(context, path, storedName, flags, entry, kVersion15);
    return written ? ChainUnchanged(chainStart) : EntryResult::failed;
  }
  if (entry.directory) {
    return WriteDirectoryEntry(context, path, storedName, 0, kVersion15) ? ChainUnchanged(chainStart)
                                                                         : EntryResult::failed;
  }
  return CompressEntry(context, path, storedName, flags, chainStart, entry.attributes, &input.opened);
}

bool StoreDeferredPath(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags) {
  PathInput input(context, path);
  const EntryStat& entry = input.entry;
  if (input.error != 0) return SkipMissingFile(context, path);
  if (entry.link) return WriteLinkEntry(context, path, storedName, flags, entry, kVersion15);
  if (entry.directory) return WriteDirectoryEntry(context, path, storedName, 0, kVersion15);
  return StoreRar15Entry(context, path, storedName, flags, entry.attributes, &input.opened);
}
