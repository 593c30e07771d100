/*
 * Handles both ends of a program head's life: the copy into the output before the archive is
 * written, and the completion of its trailer blocks afterwards. CopyProgramHead works on the open
 * output and records the head's length in the context. FinishProgramHead works on the finished
 * file by name, because the entry count it puts in the trailer comes from listing that file.
 */
#include "sfx/program_head.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "reader/unrar_binding.h"
#include "sfx/trailer.h"

namespace {

constexpr int32_t kCopyBufferSize = 32768;

}  // namespace

bool CopyProgramHead(ArchiveContext& context, FileHandle output) {
  context.sfxHeadLength = 0;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBufferSize]);
  if (buffer == nullptr) {
    SetStatus(context, status::noMemory);
    return false;
  }
  FileHandle head = FileOpen(context.sfxTargetName, "rb");
  if (head == kInvalidHandle) {
    SetStatus(context, status::fileError);
    return false;
  }
  int32_t copied = 0;
  for (;;) {
    const int32_t got = FileRead(buffer.get(), kCopyBufferSize, head);
    if (got == 0) break;
    if (got < 0) {
      SetStatus(context, status::fileError);  // a failed read ends the copy
      break;
    }
    if (FileWrite(buffer.get(), got, output) != got) {
      SetStatus(context, status::shortWrite);
      break;
    }
    // Counts completely written buffers only: a head of 70000 bytes adds 32768, 32768 and 4464.
    copied += got;
  }
  FileClose(head);
  DiscardTempFile(context.sfxTargetName);
  context.sfxHeadLength = copied;
  // Tests the context's status rather than a local result, so an error already set before the call
  // also gives false.
  return context.archiveStatus == 0;
}

int32_t CountArchiveEntries(ArchiveContext& context, const char* archiveFile) {
  // The listing reads the archive named in the context.
  char wanted[kPathSize];
  snprintf(wanted, sizeof wanted, "%s", archiveFile);  // it may be archiveName itself
  char saved[kPathSize];
  memcpy(saved, context.archiveName, sizeof saved);
  memcpy(context.archiveName, wanted, sizeof wanted);
  int32_t count = 0;
  const int code = VisitEntryHeaders(context, RAR_OM_LIST, [&count](LibraryRun&, void*, const RARHeaderDataEx&) {
    count++;
    return true;
  });
  // The caller's name is put back before the result is looked at, so the error returns below leave
  // it restored as well.
  memcpy(context.archiveName, saved, sizeof saved);
  if (code == -1) return -1;
  if (code != ERAR_END_ARCHIVE) {
    MapOpenResult(context, code);
    SetStatus(context, status::damaged);
    return -1;
  }
  return count;
}

void FinishProgramHead(ArchiveContext& context, const char* outputName, int32_t headLength, int32_t trailerOffset) {
  // The blocks end trailerOffset bytes before the end of the head. With a head of 50000 bytes and
  // an offset of 28, headEnd is 49972 and the blocks are the kBlocksSize bytes before it.
  const int32_t headEnd = headLength - trailerOffset;
  if (headEnd < sfx_trailer::kBlocksSize) {
    // A head too short to hold the trailer blocks cannot be completed.
    SetStatus(context, status::damaged);
    FileDelete(outputName);
    return;
  }
  const int32_t entries = CountArchiveEntries(context, outputName);
  if (entries < 0) {
    FileDelete(outputName);
    return;
  }
  TrailerBlocks blocks;
  FileHandle file = FileOpen(outputName, "rb");
  bool read = file != kInvalidHandle && FileSeek(file, headEnd - sfx_trailer::kBlocksSize, 0) >= 0 &&
              FileRead(blocks.bytes, sfx_trailer::kBlocksSize, file) == sfx_trailer::kBlocksSize;
  // Closed whether or not the read worked, and before WriteTrailerBlocks is given the same file by
  // name.
  if (file != kInvalidHandle) FileClose(file);
  if (!read) {
    SetStatus(context, status::fileError);
    FileDelete(outputName);
    return;
  }
  const int completed = CompleteSfxTrailer(context, &blocks, entries, outputName, headEnd, trailerOffset);
  if (completed == 0) return;  // no work buffer: the file stays as written
  if (completed < 0 || !WriteTrailerBlocks(context, blocks, outputName, headEnd)) FileDelete(outputName);
}

bool MakeSfxTempFile(const char* nearName, char* out, size_t size) {
  int error = 0;
  const FileHandle file = CreateTempFileBeside(nearName, out, size, &error);
  if (file == kInvalidHandle) {
    // Callers can test for an empty name to tell whether there is a file to discard.
    out[0] = '\0';
    return false;
  }
  FileClose(file);
  return true;
}
