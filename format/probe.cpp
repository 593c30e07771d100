// The archive probe: the marker and main header, then the first file header,
// both searched for in the first 92160 bytes read from a position.
#include "format/probe.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/little_endian.h"
#include "common/checksum.h"
#include "interface/context.h"
#include "interface/status.h"

namespace {

// Reads up to 92160 bytes from position into a new buffer; -1 with the
// status set on failure.
int32_t ReadProbeWindow(ArchiveContext& context, FileHandle handle, int32_t position,
                        std::unique_ptr<uint8_t[]>& buffer) {
  if (FileSeek(handle, position, 0) < 0) {
    SetStatus(context, status::fileError);
    return -1;
  }
  int32_t size = FileSize(handle);
  if (size == -1) {
    SetStatus(context, status::sizeUnknown);
    return -1;
  }
  uint32_t wanted = static_cast<uint32_t>(size) > static_cast<uint32_t>(kProbeLimit)
                        ? static_cast<uint32_t>(kProbeLimit)
                        : static_cast<uint32_t>(size);
  buffer.reset(new (std::nothrow) uint8_t[kProbeLimit]);
  if (!buffer) {
    SetStatus(context, status::noMemory);
    return -1;
  }
  int32_t n = FileRead(buffer.get(), static_cast<int32_t>(wanted), handle);
  if (n < 0) {
    SetStatus(context, status::fileError);
    return -1;
  }
  return n;
}

// The dictionary field of a file header's flags, in KB; 64 KB gives 0.
int32_t DictionaryFromFlags(uint16_t flags) {
  const uint32_t kb = rar_block::DictionaryKbOfField(flags);
  return kb >= 128 && kb <= 1024 ? static_cast<int32_t>(kb) : 0;
}

}  // namespace

bool IsMarkerAt(const uint8_t* position) { return memcmp(position, kMarker, sizeof kMarker) == 0; }

bool FindMainHeader(ArchiveContext& context, FileHandle handle, int32_t* mainOffset, int32_t* mainSize) {
  context.archiveStatus = status::ok;
  std::unique_ptr<uint8_t[]> buffer;
  int32_t n = ReadProbeWindow(context, handle, 0, buffer);
  if (n < 0) return false;
  const uint8_t* data = buffer.get();
  // The marker (7 bytes) and a 13-byte main header must both lie in the data.
  for (int32_t i = 0; i + 20 <= n; i++) {
    if (data[i] != kMarker[0] || !IsMarkerAt(data + i) || data[i + 9] != kMainHeaderType) continue;
    // Only plain 13-byte main headers: the checksum always covers 11 bytes.
    if (HeaderCrc(data + i + 9, 11) != le::Load16(data + i + 7)) continue;
    *mainOffset = i + 7;
    *mainSize = le::Load16(data + i + 12);
    context.markerOffset = i;
    uint16_t flags = le::Load16(data + i + 10);
    if (flags & kMainSolid) context.solidArchive = 1;
    if (flags & kMainVolume) context.volumeArchive = 1;
    // The record itself is a sub-block or service header the header reader
    // passes over; the main header says it is there.
    if (flags & rar_block::kMainRecovery) context.recoveryRecord = 1;
    TakeArchiveMarks(context, flags);
    return true;
  }
  return false;
}

void TakeArchiveMarks(ArchiveContext& context, uint16_t mainFlags) {
  if (mainFlags & rar_block::kMainLocked) context.lockedArchive = 1;
  if (mainFlags & rar_block::kMainAuthenticity) context.authenticityData = 1;
}

bool FindFirstEntry(ArchiveContext& context, FileHandle handle, int32_t* entryOffset) {
  context.archiveStatus = status::ok;
  int32_t start = context.mainHeaderOffset + context.mainHeaderSize;
  std::unique_ptr<uint8_t[]> buffer;
  int32_t n = ReadProbeWindow(context, handle, start, buffer);
  if (n < 0) return false;
  const uint8_t* data = buffer.get();
  // p indexes a HEAD_TYPE byte; the header starts at p - 2.
  for (int32_t p = 2; p + 14 <= n; p++) {
    if (data[p] != kFileHeaderType || p + 30 > n) continue;
    int32_t headSize = le::Load16(data + p + 3);
    int32_t nameSize = le::Load16(data + p + 24);
    // The header (HEAD_SIZE already counts the name) and the checked bytes
    // must lie in the data read; an archive's last header may end the file.
    if (p - 2 + headSize > n || p + nameSize + 30 > n) continue;
    // Only the plain 32-byte fixed header passes this checksum.
    if (HeaderCrc(data + p, static_cast<size_t>(nameSize) + 30) != le::Load16(data + p - 2)) continue;
    *entryOffset = start + p - 2;
    uint8_t unpackVersion = data[p + 22];
    context.archiveVersion = unpackVersion;
    context.archiveDictionary =
        context.solidArchive == 1 && unpackVersion > 15 ? DictionaryFromFlags(le::Load16(data + p + 1)) : 0;
    return true;
  }
  return false;
}
