// The header reader over sourceHandle.
#include "format/header_reader.h"

#include <cstring>
#include <new>

#include "common/little_endian.h"
#include "common/rar_blocks.h"
#include "format/unicode_name.h"
#include "interface/context.h"
#include "interface/linked_list.h"
#include "interface/mask_list.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kBaseHeaderSize = 7;       // HEAD_CRC, HEAD_TYPE, HEAD_FLAGS, HEAD_SIZE
// Counted from the start of the block: the 7 base bytes plus the 25 that ReadEntryFields reads up
// to the attributes.
constexpr int32_t kEntryFixedBytes = 32;
constexpr uint16_t kFlagContinued = 0x0001;  // the block began in an earlier volume
constexpr uint16_t kFlagEncrypted = 0x0004;
constexpr uint16_t kFlagLargeSizes = 0x0100; // 64-bit sizes follow the fixed fields
constexpr uint16_t kFlagDataFollows = 0x8000;
constexpr uint8_t kLastOemHost = 2;          // MS-DOS, OS/2, Win32 store OEM names
constexpr uint8_t kUnixHost = 3;
constexpr uint8_t kBeOsHost = 5;

// Reads a little-endian number of at most 4 bytes; the zeroed buffer widens shorter ones. A short
// read also returns 0, so only archiveStatus tells a failure from a stored zero.
uint32_t ReadBytes(ArchiveContext& context, FileHandle handle, int count) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (FileRead(bytes, count, handle) != count) {
    SetStatus(context, status::fileError);
    return 0;
  }
  return le::Load32(bytes);
}

bool Damaged(ArchiveContext& context) {
  SetStatus(context, status::damaged);
  return false;
}

// The entry fields after HEAD_SIZE, and its name. False when the header
// cannot hold what it claims.
bool ReadEntryFields(ArchiveContext& context, BlockRecord* r, char* name, int64_t* dataSize) {
  // The fields are read in file order and not checked one by one: a failed read leaves a zero and
  // a status, which ReadNextBlock tests before it moves on.
  FileHandle h = context.sourceHandle;
  r->packSize = ReadDword(context, h);
  r->unpSize = ReadDword(context, h);
  r->hostOs = static_cast<uint8_t>(ReadByte(context, h));
  r->entryCrc = ReadDword(context, h);
  r->fileTime = ReadDword(context, h);
  r->unpVer = static_cast<uint8_t>(ReadByte(context, h));
  r->method = static_cast<uint8_t>(ReadByte(context, h));
  r->nameSize = static_cast<uint16_t>(ReadWord(context, h));
  r->attributes = ReadDword(context, h);
  int32_t nameStart = kEntryFixedBytes;
  *dataSize = r->packSize;
  // The sizes push the name from 32 to 40. Only dataSize takes the high half: high 1 and low 0x10
  // make 0x100000010, while packSize stays 0x10.
  if (r->headFlags & kFlagLargeSizes) {
    if (r->headSize < kEntryFixedBytes + 8) return Damaged(context);
    uint32_t highPack = ReadDword(context, h);
    ReadDword(context, h);  // the high half of the unpacked size
    *dataSize += static_cast<int64_t>(highPack) << 32;
    nameStart += 8;
  }
  if (nameStart + r->nameSize > r->headSize) return Damaged(context);
  r->encrypted = (r->unpVer == 15 || r->unpVer == 20) && (r->headFlags & kFlagEncrypted) ? 1 : 0;
  r->isFile = 1;

  // A longer name is cut, but nameSize keeps its stored length. The unread rest needs no skipping,
  // because ReadNextBlock seeks to each block.
  size_t keep = r->nameSize < kMaxReadName ? r->nameSize : kMaxReadName;
  if (keep > 0 && FileRead(name, static_cast<int32_t>(keep), h) != static_cast<int32_t>(keep)) {
    SetStatus(context, status::fileError);
    return false;
  }
  name[keep] = '\0';
  r->nameIsAnsi = false;
  if ((r->headFlags & kFlagUnicodeName) != 0) {
    char ansi[kMaxReadName * 3 + 1];
    if (UnicodeFlaggedNameToAnsi(name, keep, ansi, sizeof ansi)) {
      // When the cut falls inside a UTF-8 character, ansi[m] is a continuation byte and m steps
      // back to the lead byte: with 0xC3 just before the cut and 0xA9 at it, both are dropped.
      size_t m = strnlen(ansi, kMaxReadName);
      while (m > 0 && (static_cast<unsigned char>(ansi[m]) & 0xC0) == 0x80) m--;  // whole characters only
      memcpy(name, ansi, m);
      name[m] = '\0';
      r->nameIsAnsi = true;
    }
  }
  size_t n = strlen(name);  // a Unicode name follows its plain form after a zero
  // The backslash and its terminator can land at kMaxReadName and kMaxReadName + 1, so the
  // caller's buffer must hold kMaxReadName + 2 bytes.
  if (IsDirectoryBlock(r->headFlags, r->attributes, r->hostOs) && n > 0 && name[n - 1] != '\\') {
    name[n] = '\\';
    name[n + 1] = '\0';
  }
  return true;
}

}  // namespace

uint32_t ReadByte(ArchiveContext& context, FileHandle handle) { return ReadBytes(context, handle, 1); }
uint32_t ReadWord(ArchiveContext& context, FileHandle handle) { return ReadBytes(context, handle, 2); }
uint32_t ReadDword(ArchiveContext& context, FileHandle handle) { return ReadBytes(context, handle, 4); }

bool IsDirectoryBlock(uint16_t headFlags, uint32_t attributes, uint8_t hostOs) {
  if (rar_block::IsDirectoryField(headFlags)) return true;
  // These hosts store a Unix mode, whose top four bits are the file type: 0x41ED gives 0x4000, a
  // directory.
  if (hostOs == kUnixHost || hostOs == kBeOsHost) return (attributes & 0xF000) == 0x4000;
  return (attributes & kAttrDirectory) != 0;
}

// Reads the block at readPosition and moves that position on only when it succeeds. False means
// the end of the archive or a failure; archiveStatus tells which.
bool ReadNextBlock(ArchiveContext& context, BlockRecord* record, char* name) {
  FileHandle h = context.sourceHandle;
  *record = BlockRecord{};
  name[0] = '\0';
  const int64_t start = context.readPosition;
  const int64_t fileEnd = FileSeek(h, 0, 2);
  if (fileEnd < 0 || FileSeek(h, context.readPosition, 0) != context.readPosition) {
    SetStatus(context, status::fileError);
    return false;
  }
  // Trailing bytes too few for a block header end the archive.
  if (fileEnd - start < kBaseHeaderSize) return false;
  record->blockOffset = context.readPosition;
  record->headCrc = static_cast<uint16_t>(ReadWord(context, h));
  record->blockType = static_cast<uint8_t>(ReadByte(context, h));
  record->headFlags = static_cast<uint16_t>(ReadWord(context, h));
  record->headSize = static_cast<uint16_t>(ReadWord(context, h));
  // Tested before the fields are judged: the zeros of a failed read would otherwise be reported as
  // a damaged header.
  if (context.archiveStatus != 0) return false;
  if (record->blockType == kBlockEnd) return false;
  if (record->headFlags & kFlagContinued) {
    SetStatus(context, status::continuedBlock);
    return false;
  }
  if (record->headSize < kBaseHeaderSize || start + record->headSize > fileEnd) return Damaged(context);

  int64_t dataSize = 0;
  switch (record->blockType) {
    case kBlockEntry:
      if (record->headSize < kEntryFixedBytes) return Damaged(context);
      if (!ReadEntryFields(context, record, name, &dataSize)) return false;
      break;
    case kBlockSub:
    case kBlockRecovery:
    case kBlockSignature:
    case kBlockComment:
    case kBlockAuthenticity: {
      // A data size follows the base header of sub-blocks and recovery
      // records always, of the others when the header says so.
      const bool sized = record->blockType == kBlockSub || record->blockType == kBlockRecovery ||
                         (record->headFlags & kFlagDataFollows) != 0;
      if (sized) {
        if (record->headSize < kBaseHeaderSize + 4) return Damaged(context);
        record->packSize = ReadDword(context, h);
        dataSize = record->packSize;
      }
      if (record->blockType == kBlockRecovery) context.recoveryRecord = 1;
      break;
    }
    default: return Damaged(context);
  }
  if (context.archiveStatus != 0) return false;
  // The next block starts after this one and no block reaches past the end.
  const int64_t next = start + record->headSize + dataSize;
  // A high size half with its top bit set makes dataSize negative. Refusing a next at or before
  // start keeps the caller's loop from reading the same blocks again.
  if (next <= start || next > fileEnd) return Damaged(context);
  context.readPosition = static_cast<int32_t>(next);
  return true;
}

// Starts a new list without freeing old nodes, so an earlier list must go through FreeEntryRecords
// first. After a failure the entries read so far stay in the list, and only archiveStatus reports
// it.
void ReadEntryRecords(ArchiveContext& context, ArcFileList* list, const FileMaskList* masks) {
  list->count = 0;
  list->head = list->tail = nullptr;
  // Blocks in front of the first entry (comments, sub-blocks) are kept too.
  context.readPosition = context.mainHeaderOffset + context.mainHeaderSize;
  context.sourceHandle = FileOpen(context.archiveName, "rb");
  if (context.sourceHandle == kInvalidHandle) {
    SetStatus(context, status::fileError);
    return;
  }
  BlockRecord record;
  char stored[kMaxReadName + 2];
  while (ReadNextBlock(context, &record, stored)) {
    char name[kPathSize * 2] = "";
    if (record.isFile) {
      if (record.nameIsAnsi) {
        strncpy(name, stored, sizeof name - 1);
      } else if (record.hostOs <= kLastOemHost || (record.headFlags & kFlagUnicodeName) != 0) {
        // A Unicode-flagged name comes here when its conversion failed; its plain form is then
        // taken as OEM text, whatever the host.
        OemToAnsi(stored, name, sizeof name);
      } else {
        strncpy(name, stored, sizeof name - 1);
      }
      // Masks choose among file entries only; other blocks are kept even when the entry before
      // them is skipped. The position has already moved on, so continue goes to the next block.
      if (!MatchesMaskList(name, masks)) continue;
    }
    auto* entry = new (std::nothrow) ArcFileEntry{};
    if (entry == nullptr) {
      SetStatus(context, status::noMemory);
      break;
    }
    size_t n = strnlen(name, sizeof entry->entryName - 1);
    memcpy(entry->entryName, name, n);
    // The length stored in the archive, which can differ from that of entryName after conversion,
    // cutting or an added backslash.
    entry->nameSize = record.nameSize;
    entry->unpSize = record.unpSize;
    entry->fileTime = record.fileTime;
    entry->attributes = record.attributes;
    entry->unpVer = record.unpVer;
    entry->entryCrc = record.entryCrc;
    entry->hostOs = record.hostOs;
    entry->method = record.method;
    entry->encrypted = record.encrypted;
    entry->isFile = record.isFile;
    // What the copy takes: the header and everything up to the next block.
    entry->blockOffset = static_cast<uint64_t>(record.blockOffset);
    entry->headFlags = record.headFlags;
    entry->headSize = record.headSize;
    // Taken from positions because packSize is set only for blocks that state a size: a block at
    // 20 with a 40-byte header and the next block at 160 gives 100.
    entry->packSize = static_cast<uint64_t>(context.readPosition - record.blockOffset - record.headSize);
    entry->headCrc = record.headCrc;
    entry->blockType = record.blockType;
    AppendNode(list, entry);
  }
  FileClose(context.sourceHandle);
  context.sourceHandle = kInvalidHandle;
}

void FreeEntryRecords(ArcFileList* list) {
  FreeNodes(list, [](ArcFileEntry* entry) { delete entry; });
}
