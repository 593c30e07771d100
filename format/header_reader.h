// The plug-in's own header reader: walks the blocks of an existing archive
// so that updates, deletions and directory entries can copy what they keep.
// Every block must start after the one before it and end inside the file;
// anything else is a damaged archive (status 9964), never a loop.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_io.h"
#include "rarfmt.h"

struct ArchiveContext;

constexpr uint8_t kBlockEntry = 0x74;
constexpr uint8_t kBlockComment = 0x75;
constexpr uint8_t kBlockAuthenticity = 0x76;
constexpr uint8_t kBlockSub = 0x77;
constexpr uint8_t kBlockRecovery = 0x78;
constexpr uint8_t kBlockSignature = 0x79;
constexpr uint8_t kBlockEnd = 0x7B;

// Longest name the reader keeps; longer names are cut, the block is still
// skipped whole.
constexpr size_t kMaxReadName = 271;

// One block as the reader saw it.
struct BlockRecord {
  int32_t blockOffset;
  uint8_t blockType;
  uint16_t headCrc;
  uint16_t headFlags;
  uint16_t headSize;
  uint32_t packSize;    // data after the header (ADD_SIZE for other blocks)
  uint32_t unpSize;
  uint8_t hostOs;
  uint32_t entryCrc;
  uint32_t fileTime;
  uint8_t unpVer;
  uint8_t method;
  uint16_t nameSize;
  uint32_t attributes;
  uint32_t encrypted;
  uint32_t isFile;
  bool nameIsAnsi;      // the name came from the Unicode field or as UTF-8
};

// Little-endian reads from handle. A short read sets status 5 and gives 0.
uint32_t ReadByte(ArchiveContext& context, FileHandle handle);
uint32_t ReadWord(ArchiveContext& context, FileHandle handle);
uint32_t ReadDword(ArchiveContext& context, FileHandle handle);

// Reads the block at context.readPosition of sourceHandle into record and,
// for an entry, its stored name (zero-terminated, a directory's with a
// trailing backslash) into name (at least kMaxReadName + 2 bytes). Moves
// readPosition to the next block. True when a block was read; false at the
// end of the archive (end block, or fewer bytes left than a block header
// needs: status unchanged) or on failure (status 5, 9951 or 9964).
bool ReadNextBlock(ArchiveContext& context, BlockRecord* record, char* name);

// One record per block of archiveName after its main header, in file order;
// entries whose names do not satisfy masks are passed over. Names are in the
// host's encoding. On failure the list holds what was read before it.
void ReadEntryRecords(ArchiveContext& context, ArcFileList* list, const FileMaskList* masks);

// A directory entry: dictionary field 7, or the directory attribute (a Unix
// host's mode type bits instead).
bool IsDirectoryBlock(uint16_t headFlags, uint32_t attributes, uint8_t hostOs);

// Frees the records of a list that ReadEntryRecords filled.
void FreeEntryRecords(ArcFileList* list);
