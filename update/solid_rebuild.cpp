// Solid archives are one compressed stream: adding to them or deleting from
// them rebuilds the whole archive. Every entry is extracted into a private
// temporary directory, merged with the host's files (or thinned out by the
// deletion masks), sorted into solid order and compressed into a temporary
// archive behind a copy of the old archive's head, which then takes the old
// archive's place. Kept entries keep their names, times and attributes;
// directory entries are kept as well.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/add_path.h"
#include "common/archive_format.h"
#include "format/compress_entry.h"
#include "common/checksum.h"
#include "format/entry_header.h"
#include "format/header_reader.h"
#include "format/host_encoder.h"
#include "interface/archive_output.h"
#include "interface/callbacks.h"
#include "interface/context.h"
#include "interface/mask_list.h"
#include "interface/options.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "reader/extract.h"
#include "update/archive_comments.h"
#include "update/archive_copy.h"
#include "update/archive_level.h"
#include "update/archive_writer.h"
#include "update/entry_names.h"
#include "update/operations.h"
#include "update/solid_order.h"
#include "update/solid_append.h"
#include "update/temp_files.h"
#include "update/write_list.h"

namespace {

constexpr int kSignalRebuildTotal = 1;

// The host's relative path, which the rebuild's writing borrows (the
// stored names carry it already); given back on every way out, an
// exception's too. The extraction takes a target of its own and changes
// nothing of the host's.
struct BorrowedRelativePath {
  explicit BorrowedRelativePath(ArchiveContext& c) : context(c) { memcpy(saved, c.relativePath, sizeof saved); }
  ~BorrowedRelativePath() { memcpy(context.relativePath, saved, sizeof saved); }
  BorrowedRelativePath(const BorrowedRelativePath&) = delete;
  BorrowedRelativePath& operator=(const BorrowedRelativePath&) = delete;
  ArchiveContext& context;
  char saved[kPathSize];
};

// Everything one rebuild holds, released on every way out.
struct Rebuild {
  explicit Rebuild(ArchiveContext& c) : context(c) {}
  ArchiveContext& context;
  char directory[kTempDirNameSize] = "";
  char tempArchive[kTempArchiveNameSize] = "";
  ArcFileList records{};
  FileMaskList found{};
  WriteList extracted{};
  WriteList directories{};   // directory entries, written first
  WriteList files{};         // in solid order once sorted
  FileMaskList kept{};
  FileMaskList missing{};
  uint64_t byteTotal = 0;
  bool anyEncrypted = false;
  // Old entries by the name they are compared under.
  std::unordered_map<std::string, const ArcFileEntry*> byName;

  ~Rebuild() {
    // Still named only when the rebuild ended by an exception.
    if (directory[0] != '\0') DeleteTree(directory);
    if (tempArchive[0] != '\0') AbandonTempArchive(context, tempArchive);
    FreeEntryRecords(&records);
    FreeMaskList(&found);
    FreeWriteList(&extracted);
    FreeWriteList(&directories);
    FreeWriteList(&files);
    FreeMaskList(&kept);
    FreeMaskList(&missing);
  }
};

std::string KeyOf(const char* name) {
  char key[kPathSize * 2];
  ComparableEntryName(name, key, sizeof key);
  return key;
}

const ArcFileEntry* OldEntryOf(const Rebuild& r, const char* storedName) {
  auto found = r.byName.find(KeyOf(storedName));
  return found != r.byName.end() ? found->second : nullptr;
}

bool IsDirectoryRecord(const ArcFileEntry& e) {
  return e.blockType == kBlockEntry &&
         IsDirectoryBlock(static_cast<uint16_t>(e.headFlags), e.attributes, static_cast<uint8_t>(e.hostOs));
}

// The old archive's entries: what is kept of each, and whether the
// rebuild may run at all.
bool ReadOldEntries(ArchiveContext& context, Rebuild* r) {
  ReadEntryRecords(context, &r->records, nullptr);
  if (context.archiveStatus != 0) return false;
  for (const ArcFileEntry* e = r->records.head; e != nullptr; e = e->next) {
    if (e->blockType != kBlockEntry) continue;
    if (e->encrypted) r->anyEncrypted = true;
    r->byName.emplace(KeyOf(e->entryName), e);
  }
  // Entries enciphered with another password than the one set would come
  // out of the extraction as damage.
  if (r->anyEncrypted && context.encryptionFlag != 0) {
    SetStatus(context, status::encryptedSolidRebuild);
    return false;
  }
  return true;
}

}  // namespace

void ExtractAllForRebuild(ArchiveContext& context, const char* directory, FileMaskList* maskList) {
  context.archiveStatus = status::ok;
  char outputPath[kPathSize];
  const int n = snprintf(outputPath, sizeof outputPath, "%s%s", directory,
                         directory[0] != '\0' && directory[strlen(directory) - 1] == '\\' ? "" : "\\");
  if (n < 0 || static_cast<size_t>(n) >= sizeof outputPath) {
    SetStatus(context, status::tempExtractFailed);
    return;
  }
  // Stored paths below the rebuild directory; the files are the plug-in's
  // own, so the host is not asked about them.
  const ExtractionTarget target{outputPath, "", 1, false, true};
  ExtractEntries(context, target, maskList);
}

void PairExtractedFiles(ArchiveContext& context, const FileMaskList* foundList, WriteList* writeList,
                        const char* baseDirectory) {
  size_t skip = strlen(baseDirectory);
  if (skip > 0 && baseDirectory[skip - 1] != '\\') skip++;  // the separator after it
  for (const FileMaskNode* node = foundList->head; node != nullptr; node = node->next) {
    char full[kPathSize * 2];
    if (!NodeName(*node, full, sizeof full) || strlen(full) <= skip) {
      SetStatus(context, status::fileError);
      return;
    }
    if (!AppendWriteNode(context, NamePair{full, full + skip}, writeList)) return;
  }
}

namespace {

enum class ExtractedChoice { keepEntry, replaceEntry, keepMissing, addUnderHostName, cancel };

// Whether the host's file replaces the extracted entry. A host file that is
// not on disk never does; the host's files are never changed.
ExtractedChoice ConfirmReplaceExtracted(ArchiveContext& context, const WriteNode& extracted,
                                        const char* newSourcePath) {
  FileDescription replacing{};
  if (DescribeFile(newSourcePath, &replacing) != 0) return ExtractedChoice::keepMissing;
  FileDescription existing{};
  const auto& cb = context.callbacks.okToReplace;
  if (cb.proc == nullptr || DescribeFile(extracted.sourcePath, &existing) != 0) return ExtractedChoice::replaceEntry;
  switch (cb.proc(cb.host, &existing, &replacing)) {
    case 0: return ExtractedChoice::replaceEntry;
    case 1: return ExtractedChoice::keepEntry;
    case 2: SetStatus(context, status::cancelled); return ExtractedChoice::cancel;
    default: return ExtractedChoice::addUnderHostName;
  }
}

// The extracted files and kept directories that go into the new archive.
void ChooseExtracted(ArchiveContext& context, Rebuild* r, const FileMaskList* hostList,
                     const FileMaskList* deleteMasks) {
  for (const WriteNode* e = r->extracted.head; e != nullptr && context.archiveStatus == 0; e = e->next) {
    const ArcFileEntry* old = OldEntryOf(*r, e->storedName);
    if (deleteMasks != nullptr) {
      if (IsSelectedForDeletion(old != nullptr ? old->entryName : e->storedName, deleteMasks)) {
        AnnounceDeletion(context, e->storedName);
        continue;
      }
      AppendWriteNode(context, NamePair{e->sourcePath, e->storedName}, &r->files);
      continue;
    }
    char newStored[kPathSize];
    char newSource[kSourcePathSize];
    if (!FindNewFileForEntry(context, e->storedName, hostList, newStored, newSource)) {
      AppendWriteNode(context, NamePair{e->sourcePath, e->storedName}, &r->files);
      continue;
    }
    switch (ConfirmReplaceExtracted(context, *e, newSource)) {
      case ExtractedChoice::replaceEntry:
        // The host's file keeps the entry's name, letter case included.
        AppendMask(context, e->storedName, &r->kept);
        AppendWriteNode(context, NamePair{newSource, e->storedName}, &r->files);
        break;
      case ExtractedChoice::keepEntry:
        AppendMask(context, e->storedName, &r->kept);
        AppendWriteNode(context, NamePair{e->sourcePath, e->storedName}, &r->files);
        break;
      case ExtractedChoice::keepMissing:
        AppendMask(context, e->storedName, &r->missing);
        AppendWriteNode(context, NamePair{e->sourcePath, e->storedName}, &r->files);
        break;
      case ExtractedChoice::addUnderHostName:
      case ExtractedChoice::cancel:
        break;
    }
  }
  // Directory entries: only files were found on disk.
  for (const ArcFileEntry* old = r->records.head; old != nullptr && context.archiveStatus == 0; old = old->next) {
    if (!IsDirectoryRecord(*old)) continue;
    // Cleaned as the extraction cleans names: it stays inside the rebuild
    // directory whatever the archive says.
    char stored[kPathSize];
    CleanEntryName(old->entryName, stored, sizeof stored);
    if (stored[0] == '\0') continue;
    if (deleteMasks != nullptr && IsSelectedForDeletion(old->entryName, deleteMasks)) {
      AnnounceDeletion(context, old->entryName);
      continue;
    }
    // A directory the host names again stays as it is, unasked.
    char unused[kSourcePathSize];
    if (deleteMasks == nullptr && FindNewFileForEntry(context, stored, hostList, unused, unused))
      AppendMask(context, stored, &r->kept);
    char path[kPathSize * 2];
    if (snprintf(path, sizeof path, "%s\\%s", r->directory, stored) >= static_cast<int>(sizeof path)) {
      SetStatus(context, status::fileError);
      return;
    }
    // A directory the extraction did not make (its name was refused) has
    // nothing on disk to describe; the old entry supplies its fields.
    if (!IsExistingDirectory(path)) MakeDirectory(path);
    AppendWriteNode(context, NamePair{path, stored}, &r->directories);
  }
}

// The host's files that no entry settled.
void ChooseHostFiles(ArchiveContext& context, Rebuild* r, const FileMaskList* hostList) {
  for (const FileMaskNode* node = hostList != nullptr ? hostList->head : nullptr;
       node != nullptr && context.archiveStatus == 0; node = node->next) {
    char source[kSourcePathSize];
    char plain[kSourcePathSize];
    if (!BuildEntryNames(context, *node, source, plain)) return;
    char stored[kPathSize];
    int n = context.relativePath[0] != '\0' ? snprintf(stored, sizeof stored, "%s\\%s", context.relativePath, plain)
                                            : snprintf(stored, sizeof stored, "%s", plain);
    if (n < 0 || n >= static_cast<int>(sizeof stored)) {
      SetStatus(context, status::fileError);
      return;
    }
    if (IsNodeKept(context, *node, &r->kept)) continue;
    if (IsNodeKept(context, *node, &r->missing)) {
      if (!SkipMissingFile(context, source)) return;  // the entry stayed
      continue;
    }
    WriteList* into = IsExistingDirectory(source) ? &r->directories : &r->files;
    AppendWriteNode(context, NamePair{source, stored}, into);
  }
}

// Bytes of the archive being written, from its buffer or, once they have
// left it, through a handle of its own: the output is open for writing only.
bool ReadWritten(ArchiveContext& context, const char* tempArchive, int32_t position, uint8_t* out, int32_t count) {
  if (ArchiveReadBack(context, position, out, count)) return true;
  if (!FlushArchiveOutput(context)) {
    SetStatus(context, status::shortWrite);
    return false;
  }
  FileHandle reader = FileOpen(tempArchive, "rb");
  const bool read = reader != kInvalidHandle && FileSeek(reader, position, 0) == position &&
                    FileRead(out, count, reader) == count;
  if (reader != kInvalidHandle) FileClose(reader);
  return read;
}

// Gives a kept entry's new header the old entry's host, time and
// attributes, so that nothing of the entry but its compressed data changes.
void PatchKeptHeader(ArchiveContext& context, const char* tempArchive, int32_t headerStart, const ArcFileEntry& old) {
  uint8_t base[7];
  if (!ReadWritten(context, tempArchive, headerStart, base, 7)) {
    SetStatus(context, status::fileError);
    return;
  }
  const int32_t headSize = base[5] | base[6] << 8;
  std::vector<uint8_t> header(static_cast<size_t>(headSize > 7 ? headSize : 7));
  const bool whole = base[2] == kEntryBlockType && headSize >= kEntryFixedSize &&
                     ReadWritten(context, tempArchive, headerStart, header.data(), headSize);
  if (!whole) {
    SetStatus(context, status::fileError);
    return;
  }
  auto put32 = [&header](int at, uint32_t v) {
    for (int i = 0; i < 4; i++) header[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  header[15] = static_cast<uint8_t>(old.hostOs);
  put32(20, old.fileTime);
  put32(28, old.attributes);
  const uint16_t crc = HeaderCrc(header.data() + 2, static_cast<size_t>(headSize) - 2);
  header[0] = static_cast<uint8_t>(crc);
  header[1] = static_cast<uint8_t>(crc >> 8);
  if (!ArchivePatch(context, headerStart, header.data(), headSize)) SetStatus(context, status::shortWrite);
}

// The rebuild's file-name callback: the extracted file by its name alone
// in the temporary directory, then the entry.
void AnnounceRebuilt(ArchiveContext& context, const WriteNode& node) {
  PathParts parts;
  SplitPath(node.sourcePath, &parts);
  char from[kPathSize + sizeof parts.name + sizeof parts.ext + 2];
  if (context.tempPath[0] != '\0') {
    snprintf(from, sizeof from, "%s%s%s%s", context.tempPath, parts.name, parts.ext[0] != '\0' ? "." : "", parts.ext);
  } else {
    snprintf(from, sizeof from, "%s", node.sourcePath);
  }
  AnnounceChange(context, from, node.storedName);
}

// How a node goes into the rebuilt archive.
enum class NodeWrite { rar20, rar15, rar15Deferred };

// One node into the archive; kept entries get their old fields back.
EntryResult WriteRebuiltNode(ArchiveContext& context, const Rebuild& r, const WriteNode& node, uint16_t flags,
                             uint16_t solidBit, int chainStart, NodeWrite how = NodeWrite::rar20) {
  AnnounceRebuilt(context, node);
  const int32_t headerStart = ArchivePosition(context);
  EntryResult result = EntryResult::failed;
  switch (how) {
    case NodeWrite::rar20:
      result = AddPath(context, node.sourcePath, node.storedName, flags, solidBit, chainStart);
      break;
    case NodeWrite::rar15: result = AddPath(context, node.sourcePath, node.storedName, flags, chainStart); break;
    case NodeWrite::rar15Deferred:
      result = StoreDeferredPath(context, node.sourcePath, node.storedName, flags) ? EntryResult::newChain
                                                                                   : EntryResult::failed;
      break;
  }
  if (result == EntryResult::failed) {
    SetStatus(context, status::fileError);
    return result;
  }
  const bool extracted = strncmp(node.sourcePath, r.directory, strlen(r.directory)) == 0;
  const ArcFileEntry* old = extracted ? OldEntryOf(r, node.storedName) : nullptr;
  if (old != nullptr && ArchivePosition(context) > headerStart)
    PatchKeptHeader(context, r.tempArchive, headerStart, *old);
  return result;
}

// RAR 1.5 data: one chain of the files that compress; directories, empty
// files and files that did not compress follow it, as in a new archive.
void CompressRebuiltRar15(ArchiveContext& context, const Rebuild& r, uint16_t flags) {
  WriteList deferred{};
  int chainStart = 1;
  for (const WriteNode* node = r.files.head; node != nullptr && context.archiveStatus == 0; node = node->next) {
    const EntryResult result = WriteRebuiltNode(context, r, *node, flags, 0, chainStart, NodeWrite::rar15);
    if (result == EntryResult::failed || !ArchiveWithinLimits(context)) break;
    if (result == EntryResult::deferred) {
      if (!AppendWriteNode(context, NamePair{node->sourcePath, node->storedName}, &deferred)) break;
      continue;
    }
    chainStart = result == EntryResult::newChain ? 1 : 0;
  }
  for (const WriteList* list : {static_cast<const WriteList*>(&deferred), &r.directories}) {
    for (const WriteNode* node = list->head; node != nullptr && context.archiveStatus == 0; node = node->next) {
      if (WriteRebuiltNode(context, r, *node, flags, 0, 1, NodeWrite::rar15Deferred) == EntryResult::failed ||
          !ArchiveWithinLimits(context))
        break;
    }
  }
  FreeWriteList(&deferred);
}

void CompressRebuilt(ArchiveContext& context, Rebuild* r) {
  if (!CreateTempArchive(context, r->tempArchive)) return;
  if (!OpenSourceAndCopyHead(context)) {
    CloseSource(context);
    return;
  }
  CloseSource(context);
  if (!BeginCompressor(context)) {
    SetStatus(context, status::noMemory);
    EndCompressor(context);
    return;
  }
  // Entries that were enciphered come back enciphered, with the password
  // the host gave for the extraction.
  if (r->anyEncrypted) WriteWithReadPassword(context);
  const uint16_t flags = BeginEntryFlags(context);
  SignalHost(context, r->byteTotal, kSignalRebuildTotal);
  context.relativePath[0] = '\0';  // the stored names carry it already

  if (context.compression.archiveFormat == kRar15Format) {
    CompressRebuiltRar15(context, *r, flags);
    EndCompressor(context);
    return;
  }
  for (const WriteNode* node = r->directories.head; node != nullptr; node = node->next) {
    if (WriteRebuiltNode(context, *r, *node, flags, 0, 1) == EntryResult::failed || context.archiveStatus != 0) break;
  }
  int chainStart = 1;
  uint16_t solidBit = 0;
  for (const WriteNode* node = r->files.head; node != nullptr && context.archiveStatus == 0; node = node->next) {
    const EntryResult result = WriteRebuiltNode(context, *r, *node, flags, solidBit, chainStart);
    if (result == EntryResult::failed || !ArchiveWithinLimits(context)) break;
    chainStart = result == EntryResult::newChain ? 1 : 0;
    solidBit = result == EntryResult::newChain ? 0 : kFlagSolid;
  }
  EndCompressor(context);
}

// The rebuild both operations share: hostList adds files, deleteMasks
// removes entries (one of them is null).
void RebuildSolidArchive(ArchiveContext& context, FileMaskList* hostList, const FileMaskList* deleteMasks) {
  context.archiveStatus = status::ok;
  if (!ArchiveWriterAvailable(context)) return;
  if (!GetTempDirectory(context.tempPath, kPathSize)) context.tempPath[0] = '\0';
  Rebuild r(context);
  if (!ReadOldEntries(context, &r)) return;
  // The data is coded anew, the headers written anew: the entries that stay
  // get their comments back afterwards.
  const EntryComments comments = ReadEntryComments(context);
  if (context.archiveStatus != 0) return;
  // The stream is compressed again at the level the archive was made with;
  // its dictionary is the one the routing chose.
  KeepArchiveLevel(context, r.records, false);
  if (!CreateRebuildDirectory(r.directory)) {
    r.directory[0] = '\0';  // not ours to delete
    SetStatus(context, status::noTempDir);
    return;
  }
  BorrowedRelativePath saved(context);

  TurnOptionsOn(context, 0x0001);
  FileMaskList all{};
  if (!MakeAllFilesList(&all)) {
    SetStatus(context, status::noMemory);
  } else {
    ExtractAllForRebuild(context, r.directory, &all);
    if (context.archiveStatus == status::shortWrite) context.archiveStatus = status::tempExtractFailed;
  }
  FreeMaskList(&all);

  if (context.archiveStatus == 0 && !ListFilesRecursively(context, r.directory, &r.found, &r.byteTotal))
    SetStatus(context, status::fileError);
  if (context.archiveStatus == 0) PairExtractedFiles(context, &r.found, &r.extracted, r.directory);
  FreeMaskList(&r.found);
  if (context.compression.archiveFormat == kRar20Format) context.compression.storePaths = 1;
  if (deleteMasks != nullptr) context.relativePath[0] = '\0';

  if (context.archiveStatus == 0) ChooseExtracted(context, &r, hostList, deleteMasks);
  if (context.archiveStatus == 0) ChooseHostFiles(context, &r, hostList);
  if (context.archiveStatus == 0) {
    if (hostList != nullptr) FreeMaskList(hostList);  // the host finds its list empty
    SortWriteList(&r.files);
    CompressRebuilt(context, &r);
  }
  DeleteTree(r.directory);
  r.directory[0] = '\0';
  if (context.archiveStatus != 0) {
    if (r.tempArchive[0] != '\0') AbandonTempArchive(context, r.tempArchive);
  } else if (FinishTempArchive(context, r.tempArchive)) {
    RestoreEntryComments(context, comments);
  }
  r.tempArchive[0] = '\0';
}

}  // namespace

void AddToSolidArchive(ArchiveContext& context, FileMaskList* list) {
  if (context.compression.fullRebuild == 0 && AppendToSolidArchive(context, list)) return;
  RebuildSolidArchive(context, list, nullptr);
}

void DeleteFromSolidArchive(ArchiveContext& context, FileMaskList* list) {
  // An empty list selects nothing and leaves the archive as it is.
  if (list == nullptr || list->head == nullptr) {
    context.archiveStatus = status::ok;
    return;
  }
  RebuildSolidArchive(context, nullptr, list);
}
