// Updating an archive that is not solid: every old block that stays is
// copied byte for byte into a temporary archive, the host's files are
// compressed after them, and the temporary archive takes the old one's place.
#include <cstring>
#include <string>
#include <vector>

#include "format/add_path.h"
#include "common/archive_format.h"
#include "format/compress_entry.h"
#include "format/entry_workers.h"
#include "format/header_reader.h"
#include "format/host_encoder.h"
#include "interface/callbacks.h"
#include "interface/context.h"
#include "interface/mask_list.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "update/archive_copy.h"
#include "update/archive_level.h"
#include "update/archive_writer.h"
#include "update/entry_names.h"
#include "update/operations.h"
#include "update/temp_files.h"
#include "update/write_list.h"

namespace {

enum class EntryChoice { keep, replace, keepMissing, cancel };

// The record the host sees for an archive entry: its attributes, its DOS
// time as UTC in all three times, its unpacked size and name.
FileDescription DescribeEntry(const ArcFileEntry& record) {
  FileDescription d{};
  d.attributes = record.attributes;
  DosDateTime dos{static_cast<uint16_t>(record.fileTime >> 16), static_cast<uint16_t>(record.fileTime)};
  DosToFileTime(dos, d.lastWriteTime);
  memcpy(d.creationTime, d.lastWriteTime, sizeof d.creationTime);
  memcpy(d.lastAccessTime, d.lastWriteTime, sizeof d.lastAccessTime);
  d.sizeLow = static_cast<uint32_t>(record.unpSize);
  size_t n = strnlen(record.entryName, sizeof d.name - 1);
  memcpy(d.name, record.entryName, n);
  return d;
}

// Whether the host's file at newSourcePath takes the place of the entry.
// A file that is not on disk never does: the entry stays. The host's own
// files are never changed, whatever the answer.
EntryChoice ConfirmReplaceEntry(ArchiveContext& context, const ArcFileEntry& record, const char* newSourcePath) {
  FileDescription replacing{};
  if (DescribeFile(newSourcePath, &replacing) != 0) return EntryChoice::keepMissing;
  const auto& cb = context.callbacks.okToReplace;
  if (cb.proc == nullptr) return EntryChoice::replace;
  FileDescription existing = DescribeEntry(record);
  switch (cb.proc(cb.host, &existing, &replacing)) {
    case 1: return EntryChoice::keep;
    case 2: SetStatus(context, status::cancelled); return EntryChoice::cancel;
    default: return EntryChoice::replace;
  }
}

// Copies the old blocks that stay; entries the host keeps go into kept,
// entries whose new file is missing into missing.
void CopyKeptBlocks(ArchiveContext& context, const ArcFileList& records, const FileMaskList* list, FileMaskList* kept,
                    FileMaskList* missing) {
  for (const ArcFileEntry* r = records.head; r != nullptr && context.archiveStatus == 0; r = r->next) {
    char newName[kSourcePathSize];  // the stored name, then the source path over it
    if (r->blockType != kBlockEntry || !FindNewFileForEntry(context, r->entryName, list, newName, newName)) {
      CopyBlockRecord(context, *r);
      continue;
    }
    // A directory has nothing to replace: its entry stays, unasked.
    if (IsDirectoryBlock(static_cast<uint16_t>(r->headFlags), r->attributes, static_cast<uint8_t>(r->hostOs))) {
      CopyBlockRecord(context, *r);
      AppendMask(context, r->entryName, kept);
      continue;
    }
    switch (ConfirmReplaceEntry(context, *r, newName)) {
      case EntryChoice::keep:
        CopyBlockRecord(context, *r);
        AppendMask(context, r->entryName, kept);
        break;
      case EntryChoice::keepMissing:
        CopyBlockRecord(context, *r);
        AppendMask(context, r->entryName, missing);
        break;
      case EntryChoice::replace:
      case EntryChoice::cancel:
        break;
    }
  }
}

// The files AddHostFiles will compress, in its order, for the entry workers.
std::vector<std::string> NewFilePaths(ArchiveContext& context, const FileMaskList* list, const FileMaskList& kept,
                                      const FileMaskList& missing) {
  std::vector<std::string> paths;
  const int32_t before = context.archiveStatus;
  for (const FileMaskNode* node = list != nullptr ? list->head : nullptr; node != nullptr; node = node->next) {
    char sourcePath[kSourcePathSize];
    char storedName[kSourcePathSize];
    // A name that does not fit ends the write when the loop comes to it.
    if (!BuildEntryNames(context, *node, sourcePath, storedName)) break;
    if (IsNodeKept(context, *node, &kept) || IsNodeKept(context, *node, &missing)) continue;
    paths.emplace_back(sourcePath);
  }
  context.archiveStatus = before;
  return paths;
}

// Compresses the host's files that no kept entry settled.
void AddHostFiles(ArchiveContext& context, const FileMaskList* list, const FileMaskList& kept,
                  const FileMaskList& missing) {
  const uint16_t flags = BeginEntryFlags(context);
  // New entries are coded ahead on the workers, as in a new archive.
  StartEntryWorkers(context, NewFilePaths(context, list, kept, missing));
  struct StopWorkers {
    ArchiveContext& context;
    ~StopWorkers() { StopEntryWorkers(context); }
  } stopWorkers{context};
  for (const FileMaskNode* node = list != nullptr ? list->head : nullptr; node != nullptr; node = node->next) {
    char sourcePath[kSourcePathSize];
    char storedName[kSourcePathSize];
    if (!BuildEntryNames(context, *node, sourcePath, storedName)) return;
    if (IsNodeKept(context, *node, &kept)) continue;
    if (IsNodeKept(context, *node, &missing)) {
      // The entry stayed; the host still hears of the missing file.
      if (!SkipMissingFile(context, sourcePath)) return;
      continue;
    }
    AnnounceChange(context, sourcePath, storedName);
    // Each new entry stands on its own: its own chain in RAR 1.5 data too.
    const bool added = context.compression.archiveFormat == kRar15Format
                           ? AddPath(context, sourcePath, storedName, flags, 1) != EntryResult::failed
                           : AddPath(context, sourcePath, storedName, flags);
    if (!added) {
      SetStatus(context, status::fileError);
      return;
    }
    if (context.archiveStatus != 0 || !ArchiveWithinLimits(context)) return;
  }
}

}  // namespace

void UpdateArchive(ArchiveContext& context, FileMaskList* list) {
  context.archiveStatus = status::ok;
  if (!ArchiveWriterAvailable(context)) return;
  ArcFileList records{};
  ReadEntryRecords(context, &records, nullptr);
  KeepArchiveLevel(context, records, true);
  char temp[kTempArchiveNameSize] = "";
  if (context.archiveStatus != 0 || !CreateTempArchive(context, temp)) {
    FreeEntryRecords(&records);
    return;
  }
  FileMaskList kept{};
  FileMaskList missing{};
  if (OpenSourceAndCopyHead(context)) CopyKeptBlocks(context, records, list, &kept, &missing);
  CloseSource(context);
  FreeEntryRecords(&records);

  if (context.archiveStatus == 0) {
    if (!BeginCompressor(context)) {
      SetStatus(context, status::noMemory);
    } else {
      AddHostFiles(context, list, kept, missing);
    }
    EndCompressor(context);
  }
  FreeMaskList(&kept);
  FreeMaskList(&missing);
  if (context.archiveStatus != 0) {
    AbandonTempArchive(context, temp);
    return;
  }
  FinishTempArchive(context, temp);
}
