#include "update/solid_append.h"

#include <cstring>

#include "common/archive_format.h"
#include "compress/chain_seed.h"
#include "format/add_path.h"
#include "format/compress_entry.h"
#include "format/entry_header.h"
#include "format/header_reader.h"
#include "format/host_encoder.h"
#include "interface/chain_seed.h"
#include "interface/context.h"
#include "interface/mask_list.h"
#include "interface/options.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "reader/chain_end.h"
#include "update/archive_copy.h"
#include "update/archive_level.h"
#include "update/archive_writer.h"
#include "update/entry_names.h"
#include "update/solid_order.h"
#include "update/temp_files.h"
#include "update/write_list.h"

namespace {

constexpr size_t kRar15Window = 65536;

// What the old archive ends with, as a writer of this archive would go on.
struct OldChain {
  bool continues = false;    // the next compressed file continues the chain
  int32_t dictionaryKb = 0;  // of the chain's last entry (RAR 2.0)
};

enum class Fit { append, rebuild };

bool IsDirectoryRecord(const ArcFileEntry& e) {
  return IsDirectoryBlock(static_cast<uint16_t>(e.headFlags), e.attributes, static_cast<uint8_t>(e.hostOs));
}

// Whether the old entries let new ones follow them unchanged, and where the
// chain stands at their end.
Fit ReadOldChain(ArchiveContext& context, const ArcFileList& records, const FileMaskList* list, OldChain* chain) {
  const bool rar15 = context.compression.archiveFormat == kRar15Format;
  bool anyCompressed = false;
  bool onlyDirectoriesSince = true;  // since the last compressed entry
  bool nothingSince = true;
  bool anyEncrypted = false;
  for (const ArcFileEntry* e = records.head; e != nullptr; e = e->next) {
    // Recovery records, comments and the like: the rebuild sets them aside.
    if (e->blockType != kBlockEntry) return Fit::rebuild;
    // A new file of an old entry's name replaces it, or asks first.
    char unused[kPathSize];
    if (FindNewFileForEntry(context, e->entryName, list, unused, unused)) return Fit::rebuild;
    // Entries enciphered with another password than the one set: the
    // rebuild refuses them.
    if (e->encrypted != 0 && context.encryptionFlag != 0) return Fit::rebuild;
    const bool directory = IsDirectoryRecord(*e);
    const bool compressed = !directory && e->unpSize != 0 && e->method != kMethodStored;
    if (compressed) {
      if (rar15 ? e->unpVer != 15 : (e->unpVer != 20 && e->unpVer != 26)) return Fit::rebuild;
      anyCompressed = true;
      const uint32_t field = (e->headFlags >> 5) & 7;
      if (!rar15 && field > 4) return Fit::rebuild;
      chain->dictionaryKb = 64 << field;
    }
    anyEncrypted |= e->encrypted != 0;
    nothingSince = compressed;
    if (compressed) onlyDirectoriesSince = true;
    else if (!directory) onlyDirectoriesSince = false;
    // RAR 2.0 data: a stored or empty file or a directory ends the chain.
    if (!rar15) chain->continues = compressed;
  }
  if (!rar15) return Fit::append;
  // RAR 1.5 data: one chain, then the entries that did not compress. New
  // files continue the chain behind directory entries, which no reader
  // decodes; an empty or stored file there makes some readers lose the
  // chain, and without a chain a new one would start behind them. With
  // enciphered entries even a directory entry there loses it for some.
  chain->continues = true;
  return anyCompressed && (anyEncrypted ? nothingSince : onlyDirectoriesSince) ? Fit::append : Fit::rebuild;
}

// The host's files, in solid order, and its directories.
bool ListNewFiles(ArchiveContext& context, const FileMaskList* list, WriteList* files, WriteList* directories) {
  for (const FileMaskNode* node = list != nullptr ? list->head : nullptr; node != nullptr; node = node->next) {
    char source[kSourcePathSize];
    char plain[kSourcePathSize];
    if (!BuildEntryNames(context, *node, source, plain)) return false;
    char stored[kPathSize];
    int n = context.relativePath[0] != '\0' ? snprintf(stored, sizeof stored, "%s\\%s", context.relativePath, plain)
                                            : snprintf(stored, sizeof stored, "%s", plain);
    if (n < 0 || n >= static_cast<int>(sizeof stored)) {
      SetStatus(context, status::fileError);
      return false;
    }
    WriteList* into = IsExistingDirectory(source) ? directories : files;
    if (!AppendWriteNode(context, NamePair{source, stored}, into)) return false;
  }
  SortWriteList(files);
  return true;
}

// The new entries after the old ones. Files come first, so that the first
// of them continues the chain; directories, which end a RAR 2.0 chain,
// follow them.
void WriteNewEntries(ArchiveContext& context, const WriteList& files, const WriteList& directories, bool continues) {
  const uint16_t flags = BeginEntryFlags(context);
  context.relativePath[0] = '\0';  // the stored names carry it already
  int chainStart = continues ? 0 : 1;
  if (context.compression.archiveFormat == kRar15Format) {
    WriteList deferred{};
    for (const WriteNode* node = files.head; node != nullptr && context.archiveStatus == 0; node = node->next) {
      AnnounceChange(context, node->sourcePath, node->storedName);
      const EntryResult result = AddPath(context, node->sourcePath, node->storedName, flags, chainStart);
      if (result == EntryResult::failed) {
        SetStatus(context, status::fileError);
        break;
      }
      if (!ArchiveWithinLimits(context)) break;
      if (result == EntryResult::deferred) {
        if (!AppendWriteNode(context, NamePair{node->sourcePath, node->storedName}, &deferred)) break;
        continue;
      }
      chainStart = result == EntryResult::newChain ? 1 : 0;
    }
    for (const WriteList* l : {static_cast<const WriteList*>(&deferred), &directories}) {
      for (const WriteNode* node = l->head; node != nullptr && context.archiveStatus == 0; node = node->next) {
        AnnounceChange(context, node->sourcePath, node->storedName);
        if (!StoreDeferredPath(context, node->sourcePath, node->storedName, flags)) {
          SetStatus(context, status::fileError);
          break;
        }
        if (!ArchiveWithinLimits(context)) break;
      }
    }
    FreeWriteList(&deferred);
    return;
  }
  uint16_t solidBit = continues ? kFlagSolid : 0;
  for (const WriteList* l : {&files, &directories}) {
    for (const WriteNode* node = l->head; node != nullptr && context.archiveStatus == 0; node = node->next) {
      AnnounceChange(context, node->sourcePath, node->storedName);
      const EntryResult result = AddPath(context, node->sourcePath, node->storedName, flags, solidBit, chainStart);
      if (result == EntryResult::failed) {
        SetStatus(context, status::fileError);
        return;
      }
      if (!ArchiveWithinLimits(context)) return;
      chainStart = result == EntryResult::newChain ? 1 : 0;
      solidBit = result == EntryResult::newChain ? 0 : kFlagSolid;
    }
  }
}

// Everything one append holds, released on every way out.
struct Append {
  explicit Append(ArchiveContext& c) : context(c) {}
  ArchiveContext& context;
  ArcFileList records{};
  WriteList files{};
  WriteList directories{};
  char tempArchive[kTempArchiveNameSize] = "";
  bool compressorOpen = false;
  ~Append() {
    if (compressorOpen) EndCompressor(context);
    if (tempArchive[0] != '\0') AbandonTempArchive(context, tempArchive);
    FreeEntryRecords(&records);
    FreeWriteList(&files);
    FreeWriteList(&directories);
  }
};

}  // namespace

bool AppendToSolidArchive(ArchiveContext& context, FileMaskList* list) {
  context.archiveStatus = status::ok;
  const int32_t format = context.compression.archiveFormat;
  if (format != kRar15Format && format != kRar20Format) return false;
  Append a(context);
  ReadEntryRecords(context, &a.records, nullptr);
  if (context.archiveStatus != 0) return true;  // the rebuild could read no more
  OldChain chain;
  if (ReadOldChain(context, a.records, list, &chain) != Fit::append) return false;
  const CompressionSettings before = context.compression;
  KeepArchiveLevel(context, a.records, false);
  // The chain goes on with the dictionary it has.
  if (format == kRar20Format && chain.continues) context.compression.dictionarySize = chain.dictionaryKb;
  const bool seeded = chain.continues && context.compression.compressionType != 0;

  ChainSeed seed;
  if (seeded) {
    const size_t window = format == kRar15Format ? kRar15Window : static_cast<size_t>(chain.dictionaryKb) * 1024;
    switch (ReadChainEnd(context, window, &seed)) {
      case ChainEndRead::read: break;
      case ChainEndRead::failed: return true;
      case ChainEndRead::unavailable:
        context.compression = before;
        return false;
    }
  }
  // Entries that were enciphered: the new ones are too, with the password
  // the host gave for reading them.
  bool anyEncrypted = false;
  for (const ArcFileEntry* e = a.records.head; e != nullptr; e = e->next) anyEncrypted |= e->encrypted != 0;
  if (anyEncrypted) WriteWithReadPassword(context);
  // Stored names as the rebuild gives them.
  if (format == kRar20Format) context.compression.storePaths = 1;
  if (!ListNewFiles(context, list, &a.files, &a.directories)) return true;

  if (!CreateTempArchive(context, a.tempArchive)) {
    a.tempArchive[0] = '\0';
    return true;
  }
  if (OpenSourceAndCopyHead(context)) {
    for (const ArcFileEntry* e = a.records.head; e != nullptr && context.archiveStatus == 0; e = e->next)
      CopyBlockRecord(context, *e);
  }
  CloseSource(context);
  if (context.archiveStatus != 0) return true;
  a.compressorOpen = true;
  if (!BeginCompressor(context)) {
    SetStatus(context, status::noMemory);
    return true;
  }
  if (seeded && !SeedEncoder(*HostEncoder(context), seed)) {
    if (context.archiveStatus != 0) return true;
    // Not exactly continued: the whole chain is coded again instead.
    context.compression = before;
    return false;
  }
  char relative[kPathSize];
  memcpy(relative, context.relativePath, sizeof relative);
  WriteNewEntries(context, a.files, a.directories, chain.continues);
  memcpy(context.relativePath, relative, sizeof relative);
  EndCompressor(context);
  a.compressorOpen = false;
  if (context.archiveStatus != 0) return true;
  if (list != nullptr) DoneFileMaskList(list);  // the host finds its list empty, as after a rebuild
  FinishTempArchive(context, a.tempArchive);
  a.tempArchive[0] = '\0';
  return true;
}
