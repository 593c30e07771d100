// The archive rewrite shared by comments and recovery records.
#include "update/archive_rewrite.h"

#include "format/copy_block.h"
#include "format/header_reader.h"
#include "interface/archive_output.h"
#include "interface/context.h"
#include "interface/status.h"
#include "update/archive_copy.h"
#include "update/temp_files.h"

namespace {

// Rebuilds an archive in a temporary file and puts it in place of the old one only if
// archiveStatus is still 0 at the end. RewriteArchive lists the blocks, writes the head, lets
// CopyBlocks ask the edit callback about each block in list order, and then calls finish for
// anything that belongs behind them. Block reads go through context.sourceHandle, which must be
// open before ReadBlockHeader is called.
bool ReadAt(ArchiveContext& context, int64_t offset, std::vector<uint8_t>* out) {
  if (FileSeek(context.sourceHandle, static_cast<int32_t>(offset), 0) != offset ||
      FileRead(out->data(), static_cast<int32_t>(out->size()), context.sourceHandle) != static_cast<int32_t>(out->size())) {
    SetStatus(context, status::fileError);
    return false;
  }
  return true;
}

void WriteBytes(ArchiveContext& context, const std::vector<uint8_t>& bytes) {
  // An empty vector writes nothing and is no error.
  if (!bytes.empty() && !ArchiveWrite(context, bytes.data(), static_cast<int32_t>(bytes.size())))
    SetStatus(context, status::shortWrite);
}

void CopyBlocks(ArchiveContext& context, const ArcFileList& records, const EditBlock& edit) {
  for (const ArcFileEntry* r = records.head; r != nullptr && context.archiveStatus == 0; r = r->next) {
    const std::vector<uint8_t> header = ReadBlockHeader(context, *r);
    if (context.archiveStatus != 0) return;
    // Without a callback the default BlockEdit applies, which copies the block.
    const BlockEdit what = edit ? edit(*r, header) : BlockEdit{};
    switch (what.kind) {
      case BlockEdit::copy: CopyBlockRecord(context, *r); break;
      case BlockEdit::drop: break;
      case BlockEdit::newHeader:
        WriteBytes(context, what.header);
        // The data is found by the old header's size, since the new one may differ: a block at 20
        // with a 40-byte header has its data at 60, even if the new header is 75 bytes long. The
        // status check keeps data from following a header that was cut short.
        if (r->packSize > 0 && context.archiveStatus == 0)
          CopyRawBlock(context, static_cast<int32_t>(r->blockOffset + r->headSize), static_cast<int32_t>(r->packSize));
        break;
    }
  }
}

}  // namespace

std::vector<uint8_t> ReadBlockHeader(ArchiveContext& context, const ArcFileEntry& record) {
  std::vector<uint8_t> header(record.headSize);
  if (!ReadAt(context, static_cast<int64_t>(record.blockOffset), &header)) return {};
  return header;
}

std::vector<uint8_t> ReadMainHeader(ArchiveContext& context) {
  // Only a handle opened here is closed here; a caller's open source stays open, though its file
  // position moves.
  const bool opened = context.sourceHandle == kInvalidHandle;
  if (opened) context.sourceHandle = FileOpen(context.archiveName, "rb");
  std::vector<uint8_t> header(context.mainHeaderSize > 0 ? static_cast<size_t>(context.mainHeaderSize) : 0);
  if (context.sourceHandle == kInvalidHandle || header.empty()) {
    SetStatus(context, status::fileError);
    header.clear();
  } else if (!ReadAt(context, context.mainHeaderOffset, &header)) {
    header.clear();
  }
  if (opened) CloseSource(context);
  return header;
}

void RewriteArchive(ArchiveContext& context, const std::vector<uint8_t>* mainHeader, const EditBlock& edit,
                    const FinishBlocks& finish) {
  ArcFileList records{};
  ReadEntryRecords(context, &records, nullptr);
  char temp[kTempArchiveNameSize] = "";
  // CreateTempArchive is not reached when the listing failed, so on this path only the records
  // need freeing.
  if (context.archiveStatus != 0 || !CreateTempArchive(context, temp)) {
    FreeEntryRecords(&records);
    return;
  }
  context.sourceHandle = FileOpen(context.archiveName, "rb");
  if (context.sourceHandle == kInvalidHandle) {
    SetStatus(context, status::fileError);
  } else if (mainHeader == nullptr) {
    CopyRawBlock(context, 0, context.mainHeaderOffset + context.mainHeaderSize);
  } else {
    // The copy stops right before the old main header. The new one may have another length,
    // because the blocks are read by their offsets in the source.
    CopyRawBlock(context, 0, context.mainHeaderOffset);
    WriteBytes(context, *mainHeader);
  }
  if (context.archiveStatus == 0) CopyBlocks(context, records, edit);
  // The source is closed before the temporary archive takes its place, so the old file is not held
  // open by this handle.
  CloseSource(context);
  FreeEntryRecords(&records);
  if (context.archiveStatus == 0 && finish) {
    const int64_t size = ArchivePosition(context);
    // finish receives the file's name and may read it back, so buffered output has to be written
    // out first.
    if (!FlushArchiveOutput(context)) SetStatus(context, status::shortWrite);
    // The return value is not looked at: a failure in finish stops the replacement only through
    // archiveStatus.
    if (context.archiveStatus == 0) finish(context, temp, size);
  }
  if (context.archiveStatus != 0) {
    AbandonTempArchive(context, temp);
    return;
  }
  FinishTempArchive(context, temp);
}
