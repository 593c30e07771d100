// Add-path and directory entries.
#include "format/add_path.h"

#include <cstring>

#include "format/compress_entry.h"
#include "format/entry_header.h"
#include "format/file_attributes.h"
#include "interface/callbacks.h"
#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

constexpr int kVersion15 = 15;
constexpr int kVersion20 = 20;

int ChainUnchanged(int chainStart) { return chainStart != 0 ? kEntryNewChain : kEntryContinues; }

uint32_t DosCreationTime(const FileDescription& description) {
  DosDateTime dos{};
  if (!UnixTimeToDos(FileTimeToUnixTime(description.creationTime), &dos)) {
    dos.date = kDosDateOutOfRange;
    dos.time = 0;
  }
  return static_cast<uint32_t>(dos.date) << 16 | dos.time;
}

}  // namespace

bool SkipMissingFile(const char* path) {
  if (AskHostToSkip(path) == kLeaveOut) return true;
  // Any answer but "skip" ends the write; it is reported, never taken for success.
  SetStatus(status::fileError);
  return false;
}

int WriteDirectoryEntry(const char* path, const char* storedName, uint16_t solidBit, int version) {
  FileDescription description{};
  if (DescribeFile(path, &description) != 0) return SkipMissingFile(path) ? 1 : 0;
  context.output.packedSize = 0;
  context.output.unpackedSize = 0;

  EntryHeader header{};
  // RAR 1.5 entries mark a directory by the dictionary field too: one reader
  // takes the attribute bit alone for a file and cannot extract below it.
  header.headFlags = static_cast<uint16_t>((version == kVersion20 ? solidBit : 0) | kFlagDirectory);
  header.hostOs = kHostOsWin32;
  header.fileTime = DosCreationTime(description);
  header.method = kMethodCompressed;
  header.attributes = description.attributes;

  char name[kPathSize];
  size_t n = strlen(storedName);
  if (n >= sizeof name) {
    SetStatus(status::fileError);
    return 0;
  }
  memcpy(name, storedName, n + 1);
  if (n > 3 && name[n - 1] == '\\') name[n - 1] = '\0';
  return WriteEntryHeader(header, name, version);
}

int AddPath(const char* path, const char* storedName, uint16_t flags, uint16_t solidBit,
            int chainStart) {
  uint32_t attributes = 0;
  if (GetAttributes(path, &attributes) != 0) {
    return SkipMissingFile(path) ? ChainUnchanged(chainStart) : kEntryFailed;
  }
  // A directory header between two members of a solid stream makes some
  // readers lose their place in it: the file after a directory starts anew.
  if ((attributes & kAttrDirectory) != 0) {
    return WriteDirectoryEntry(path, storedName, solidBit, kVersion20) != 0 ? kEntryNewChain : kEntryFailed;
  }
  return CompressEntry(path, storedName, flags, solidBit, chainStart, attributes);
}

int AddPath(const char* path, const char* storedName, uint16_t flags) {
  uint32_t attributes = 0;
  if (GetAttributes(path, &attributes) != 0) return SkipMissingFile(path) ? 1 : 0;
  if ((attributes & kAttrDirectory) != 0) {
    return WriteDirectoryEntry(path, storedName, 0, kVersion20) != 0 ? 1 : 0;
  }
  return CompressEntry(path, storedName, flags, attributes);
}

int AddPath(const char* path, const char* storedName, uint16_t flags, int chainStart) {
  uint32_t attributes = 0;
  if (GetAttributes(path, &attributes) != 0) {
    return SkipMissingFile(path) ? ChainUnchanged(chainStart) : kEntryFailed;
  }
  if ((attributes & kAttrDirectory) != 0) {
    // Inside a solid chain a directory header makes a reader lose its place
    // in the stream: it goes after the chain.
    if (context.solidArchive != 0) return kEntryDeferred;
    return WriteDirectoryEntry(path, storedName, 0, kVersion15) != 0 ? ChainUnchanged(chainStart) : kEntryFailed;
  }
  return CompressEntry(path, storedName, flags, chainStart, attributes);
}

int StoreDeferredPath(const char* path, const char* storedName, uint16_t flags) {
  uint32_t attributes = 0;
  if (GetAttributes(path, &attributes) != 0) return SkipMissingFile(path) ? 1 : 0;
  if ((attributes & kAttrDirectory) != 0) return WriteDirectoryEntry(path, storedName, 0, kVersion15);
  return StoreRar15Entry(path, storedName, flags, attributes);
}
