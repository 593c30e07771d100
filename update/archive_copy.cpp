// Shared steps of archive changes.
#include "update/archive_copy.h"

#include "common/archive_format.h"
#include "format/copy_block.h"
#include "interface/context.h"
#include "interface/status.h"
#include "update/archive_writer.h"

// Steps that a change of an existing archive puts together: check the format, copy the head, copy
// single blocks, close the source. They share sourceHandle and archiveStatus in the context, and
// the source must be open before a block is copied.
bool ArchiveWriterAvailable(ArchiveContext& context) {
  const int format = context.compression.archiveFormat;
  if (format != kRar15Format && format != kRar20Format) {
    SetStatus(context, status::notSupported);
    return false;
  }
  return true;
}

bool OpenSourceAndCopyHead(ArchiveContext& context) {
  context.sourceHandle = FileOpen(context.archiveName, "rb");
  if (context.sourceHandle == kInvalidHandle) {
    SetStatus(context, status::fileError);
    return false;
  }
  // With a main header of 13 bytes at offset 7, this copies the first 20 bytes.
  CopyRawBlock(context, 0, context.mainHeaderOffset + context.mainHeaderSize);
  return context.archiveStatus == 0;
}

void CloseSource(ArchiveContext& context) {
  // The check and the reset below make a second call, or one after a failed open, do nothing.
  if (context.sourceHandle != kInvalidHandle) FileClose(context.sourceHandle);
  context.sourceHandle = kInvalidHandle;
}

void CopyBlockRecord(ArchiveContext& context, const ArcFileEntry& record) {
  CopyRawBlock(context, static_cast<int32_t>(record.blockOffset),
               static_cast<int32_t>(record.headSize + record.packSize));
}

uint16_t BeginEntryFlags(ArchiveContext& context) {
  const int format = context.compression.archiveFormat;
  // Format 4 gives 15, another format 20; without a password it is 0.
  context.cipherVersion = context.encryptionFlag != 0 ? (format == 4 ? 15 : 20) : 0;
  return EntryFlagsWord(context, format);
}

void AnnounceChange(ArchiveContext& context, const char* fromName, const char* storedName) {
  AnnounceEntry(context, fromName, storedName);
}
