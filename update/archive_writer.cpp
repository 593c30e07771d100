// Shared steps of the archive writers.
#include "update/archive_writer.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/archive_format.h"
#include "common/rar_blocks.h"
#include "common/checksum.h"
#include "format/comment_block.h"
#include "format/entry_workers.h"
#include "format/host_encoder.h"
#include "interface/archive_output.h"
#include "interface/callbacks.h"
#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "update/program_head_writer.h"
#include "update/write_list.h"

namespace {

using rar_block::kMainHeaderSize;
using rar_block::kMainSolid;
using rar_block::kMarker;

}  // namespace

// Carries a new archive from its temporary file to its final name. StartNewArchive checks the list
// and has CreateArchiveOutput write the optional program head, the marker and the main header;
// entries follow, and FinishNewArchive then either publishes the file through CloseArchiveOutput
// or discards it through AbandonArchiveOutput. These steps share archiveHandle, archiveTempName
// and archiveStatus in the context, and the archive's own name is not taken until the data has
// been flushed, synced and closed.
void EncodeArchiveStart(bool solid, uint8_t out[kArchiveStartSize]) {
  memset(out, 0, kArchiveStartSize);
  memcpy(out, kMarker, sizeof kMarker);
  uint8_t* main = out + sizeof kMarker;
  main[2] = rar_block::kMainType;
  main[3] = solid ? kMainSolid : 0;
  main[5] = kMainHeaderSize;
  // The checksum starts at byte 2, behind its own two bytes, so type, flags and size must be
  // filled in before this line. It is stored low byte first.
  uint16_t crc = HeaderCrc(main + 2, kMainHeaderSize - 2);
  main[0] = static_cast<uint8_t>(crc);
  main[1] = static_cast<uint8_t>(crc >> 8);
}

bool CreateArchiveOutput(ArchiveContext& context, bool solid, const ProgramHeadWriter* head,
                         ArchiveStartEncoder encodeStart) {
  int error = 0;
  context.archiveHandle = CreateTempFileBeside(context.archiveName, context.archiveTempName,
                                               sizeof context.archiveTempName, &error);
  if (context.archiveHandle == kInvalidHandle) {
    // An empty name tells AbandonArchiveOutput that there is no temporary file to delete.
    context.archiveTempName[0] = '\0';
    SetStatus(context, status::fileError);
    return false;
  }
  // A self-extracting archive starts with its program head.
  if (head != nullptr && !head->copy(context, context.archiveHandle)) {
    AbandonArchiveOutput(context);
    return false;
  }
  // The output begins behind the program head, or at 0 when there is none.
  BeginArchiveOutput(context, context.archiveHandle, head != nullptr ? FileTell(context.archiveHandle) : 0);
  std::vector<uint8_t> start(kArchiveStartSize);
  if (encodeStart != nullptr) {
    // The encoder gets an empty vector and supplies the whole start, so the two branches below are
    // passed over.
    start.clear();
    encodeStart(solid, start);
  } else if (!context.newArchiveComment.empty()) {
    // The main header carries the archive comment the host set before the write.
    const std::vector<uint8_t> main = EncodeMainHeader(solid ? kMainSolid : 0, context.newArchiveComment);
    start.assign(kMarker, kMarker + sizeof kMarker);
    start.insert(start.end(), main.begin(), main.end());
  } else {
    EncodeArchiveStart(solid, start.data());
  }
  if (!ArchiveWrite(context, start.data(), static_cast<int32_t>(start.size()))) {
    SetStatus(context, status::shortWrite);
    AbandonArchiveOutput(context);
    return false;
  }
  return true;
}

uint16_t EntryFlagsWord(ArchiveContext& context, int format) {
  uint16_t flags = 0x8000;
  if (context.encryptionFlag != 0) flags |= 0x0004;
  const int32_t kb = context.compression.dictionarySize;
  // The dictionary field is set only for RAR 2.0 and sizes from 1 to 1024 KB. In another format an
  // entry with a password gets 0x8000 | 0x0004 = 0x8004.
  if (format == kRar20Format && kb > 0 && kb <= 1024) flags |= rar_block::DictionaryField(static_cast<uint32_t>(kb));
  return flags;
}

void AnnounceEntry(ArchiveContext& context, const char* sourcePath, const char* storedName) {
  char shown[kPathSize + 1];
  shown[0] = '\\';
  size_t n = strlen(storedName);
  // Two bytes are kept for the leading backslash and the closing zero, so a longer name is cut to
  // kPathSize - 1 bytes. The name "a.txt" is shown as "\a.txt".
  if (n > sizeof shown - 2) n = sizeof shown - 2;
  memcpy(shown + 1, storedName, n);
  shown[n + 1] = '\0';
  NotifyFileName(context, sourcePath, shown);
}

bool ArchiveWithinLimits(ArchiveContext& context) {
  // A negative position is the sign that the archive has outgrown its limit; 0 and above pass.
  if (ArchivePosition(context) >= 0) return true;
  SetStatus(context, status::fileError);
  return false;
}

bool CloseArchiveOutput(ArchiveContext& context) {
  // The data reaches the disk before the archive takes its name, so the name
  // never shows a half-written file, not even after a crash.
  bool written = FlushArchiveOutput(context);
  EndArchiveOutput(context);
  // The sync is skipped once the flush has failed.
  written = written && SyncFile(context.archiveHandle) == 0;
  // FileClose stands first in the expression so that it runs even after a failed flush or sync;
  // the other way round the handle would stay open.
  written = FileClose(context.archiveHandle) != 0 && written;
  // Cleared before the error paths, or AbandonArchiveOutput would close the same handle again.
  context.archiveHandle = kInvalidHandle;
  if (!written) {
    SetStatus(context, status::shortWrite);
    AbandonArchiveOutput(context);
    return false;
  }
  if (PublishNewFile(context.archiveTempName, context.archiveName) != 0) {
    // Something took the name meanwhile (a file, or a link): it stays as it is.
    SetStatus(context, status::fileError);
    AbandonArchiveOutput(context);
    return false;
  }
  // The temporary file now has its final name, so a later AbandonArchiveOutput must find nothing
  // to delete.
  context.archiveTempName[0] = '\0';
  return true;
}

void AbandonArchiveOutput(ArchiveContext& context) {
  EndArchiveOutput(context);
  // The file is closed before it is deleted, as Windows may refuse to delete an open one. Handle
  // and name are reset afterwards, so a second call closes and deletes nothing.
  if (context.archiveHandle != kInvalidHandle) FileClose(context.archiveHandle);
  context.archiveHandle = kInvalidHandle;
  if (context.archiveTempName[0] != '\0') DiscardTempFile(context.archiveTempName);
  context.archiveTempName[0] = '\0';
}

bool StartNewArchive(ArchiveContext& context, const FileMaskList* list, bool solid, int32_t cipherVersion,
                     const ProgramHeadWriter* head, ArchiveStartEncoder encodeStart) {
  if (context.archiveStatus != 0) return false;
  // An empty list is refused before a temporary file is created, so nothing has to be cleaned up.
  if (list == nullptr || list->head == nullptr) {
    SetStatus(context, status::emptyList);
    return false;
  }
  if (!CreateArchiveOutput(context, solid, head, encodeStart)) return false;
  context.solidArchive = solid ? 1 : 0;
  context.cipherVersion = context.encryptionFlag != 0 ? cipherVersion : 0;
  return true;
}

void FinishNewArchive(ArchiveContext& context, bool compressorOpen) {
  // The workers are stopped on success and on failure alike, before the output is closed or
  // discarded.
  StopEntryWorkers(context);
  if (compressorOpen) EndCompressor(context);
  if (context.archiveStatus != 0) {
    AbandonArchiveOutput(context);
    return;
  }
  CloseArchiveOutput(context);
}

void StartWorkersFor(ArchiveContext& context, const FileMaskList* list) {
  std::vector<std::string> paths;
  // The list is used without a null check; StartNewArchive refuses a null or empty one.
  for (const FileMaskNode* node = list->head; node != nullptr; node = node->next) {
    char sourcePath[kSourcePathSize];
    char storedName[kSourcePathSize];
    // A name that does not fit ends the write when the writer comes to it,
    // with its status; here it only ends the list.
    const int32_t before = context.archiveStatus;
    if (!BuildEntryNames(context, *node, sourcePath, storedName)) {
      context.archiveStatus = before;
      break;
    }
    paths.emplace_back(sourcePath);
  }
  // The paths keep the list's order. If the third of five names cannot be built, the workers get
  // the first two.
  StartEntryWorkers(context, paths);
}
