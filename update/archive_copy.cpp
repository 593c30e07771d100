// Shared steps of archive changes.
#include "update/archive_copy.h"

#include "format/copy_block.h"
#include "interface/context.h"
#include "interface/global_context.h"
#include "interface/status.h"
#include "update/archive_writer.h"

bool ArchiveWriterAvailable() {
  const int format = context.compression.archiveFormat;
  if (format != 4 && format != 5) {
    SetStatus(status::notSupported);
    return false;
  }
  return true;
}

bool OpenSourceAndCopyHead() {
  context.sourceHandle = FileOpen(context.archiveName, "rb");
  if (context.sourceHandle == kInvalidHandle) {
    SetStatus(status::fileError);
    return false;
  }
  CopyRawBlock(context, 0, context.mainHeaderOffset + context.mainHeaderSize);
  return context.archiveStatus == 0;
}

void CloseSource() {
  if (context.sourceHandle != kInvalidHandle) FileClose(context.sourceHandle);
  context.sourceHandle = kInvalidHandle;
}

void CopyBlockRecord(const ArcFileEntry& record) {
  CopyRawBlock(context, static_cast<int32_t>(record.blockOffset),
               static_cast<int32_t>(record.headSize + record.packSize));
}

uint16_t BeginEntryFlags() {
  const int format = context.compression.archiveFormat;
  context.cipherVersion = context.encryptionFlag != 0 ? (format == 4 ? 15 : 20) : 0;
  return EntryFlagsWord(format);
}

void AnnounceChange(const char* fromName, const char* storedName) { AnnounceEntry(fromName, storedName); }
