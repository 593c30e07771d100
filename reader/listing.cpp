/*
 * Walks an archive's headers through the reading library and turns the matching ones into list
 * records, from which an information block and size totals are worked out. ListEntries is the walk
 * that BuildFileList and TotalUnpackedSize share; CopyExtraInfo goes through BuildFileList when
 * the context has no block yet. Records first hold the library's raw host numbers, and
 * ComputeArchiveInfo then rewrites those of files to the host's codes, so it must follow the walk
 * and run once per list. Status, information block and listBuilt live in the context and outlast
 * the lists.
 */
#include "reader/listing.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "common/rar_blocks.h"
#include "interface/context.h"
#include "interface/linked_list.h"
#include "interface/mask_list.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "reader/unrar_binding.h"

namespace {

constexpr uint32_t kFileBlock = 0x74;
constexpr uint32_t kEncryptedFlag = 0x0004;
constexpr uint32_t kUnixHost = 3;
constexpr uint32_t kBeOsHost = 5;
// The file type sits in the top four bits of a Unix mode: 0x41ED is a directory, 0x81A4 a regular
// file.
constexpr uint32_t kModeType = 0xF000;
constexpr uint32_t kModeDirectory = 0x4000;
constexpr uint64_t kRatioLimit = 0x1400000;  // keeps p * 100 far from overflow

void FillEntry(ArcFileEntry* entry, const char* name, const RARHeaderDataEx& header) {
  // Two bytes are held back: one for the backslash a directory may gain below, one for the
  // terminator.
  size_t n = strnlen(name, sizeof entry->entryName - 2);
  // A name cut to fit the record ends on a whole UTF-8 character.
  while (n > 0 && name[n] != '\0' && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) n--;
  memcpy(entry->entryName, name, n);
  if (IsDirectoryEntry(header.Flags, header.FileAttr, header.HostOS) && n > 0 && entry->entryName[n - 1] != '\\') {
    entry->entryName[n++] = '\\';
  }
  entry->entryName[n] = '\0';
  entry->blockType = kFileBlock;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 0
  // give 4294967296.
  entry->packSize = (static_cast<uint64_t>(header.PackSizeHigh) << 32) | header.PackSize;
  entry->unpSize = (static_cast<uint64_t>(header.UnpSizeHigh) << 32) | header.UnpSize;
  entry->hostOs = header.HostOS;
  entry->fileTime = header.FileTime;
  entry->attributes = header.FileAttr;
  entry->unpVer = header.UnpVer;
  entry->method = header.Method;
  entry->methodCode = MethodCodeOf(header.Method);
  entry->headFlags = header.Flags;
  entry->encrypted = (header.Flags & kEncryptedFlag) != 0 ? 1 : 0;
  entry->isFile = 1;
}

// Called before hostOs becomes the host's code.
bool IsListedFile(const ArcFileEntry& entry) {
  // Directories stay in the list but do not enter the information block's counts and sums.
  return entry.isFile == 1 && !IsDirectoryEntry(entry.headFlags, entry.attributes, entry.hostOs);
}

}  // namespace

void EntryNameOf(const RARHeaderDataEx& header, char* out, size_t size) {
  constexpr uint32_t kLastOemHost = 2;       // MS-DOS, OS/2, Win32
  constexpr uint32_t kUnicodeName = 0x0200;  // the narrow name is OEM, the wide one exact
  size_t n = strnlen(header.FileName, sizeof header.FileName - 1);
  char stored[sizeof header.FileName];
  memcpy(stored, header.FileName, n);
  stored[n] = '\0';
  // The wide name is the whole name: the Unicode field, a UTF-8 name, or an
  // OEM name converted. A Unix host's name without the flag is its bytes,
  // UTF-8 or not, as the file system held them: a name that is not UTF-8
  // comes back byte for byte.
  const bool wide = header.FileNameW[0] != 0 && wcsnlen(header.FileNameW, RAR_NAME_CAPACITY) < RAR_NAME_CAPACITY;
  const bool unixBytes = header.HostOS > kLastOemHost && (header.Flags & kUnicodeName) == 0;
  if (wide && !unixBytes) {
    WideToAnsi(header.FileNameW, out, size);
  } else if (header.HostOS <= kLastOemHost || (header.Flags & kUnicodeName) != 0) {
    OemToAnsi(stored, out, size);
  } else if (size > 0) {
    size_t m = n < size - 1 ? n : size - 1;
    memcpy(out, stored, m);
    out[m] = '\0';
  }
}

void ComputeArchiveInfo(ArchiveContext& context, ArcFileList* list) {
  int32_t* info = context.archiveInfo;
  memset(context.archiveInfo, 0, sizeof context.archiveInfo);
  // Kind 5 stands when no file is listed or the highest version lies between 16 and 20; the checks
  // after the loop change it otherwise.
  info[kInfoKind] = 5;
  info[kInfoDictionary] = 64;
  info[kInfoSolid] = context.solidArchive ? 1 : 0;
  uint64_t packed = 0;
  uint64_t unpacked = 0;
  uint32_t highestVersion = 0;
  for (ArcFileEntry* e = list->head; e != nullptr; e = e->next) {
    if (!IsListedFile(*e)) continue;
    packed += e->packSize;
    unpacked += e->unpSize;
    if (e->encrypted) info[kInfoEncrypted] = 1;
    // Must come after IsListedFile, which needs the raw number. The block keeps the code of the
    // last file listed.
    e->hostOs = HostCodeOf(e->hostOs);
    info[kInfoHostCode] = static_cast<int32_t>(e->hostOs);
    // Version 29 splits into major 2 and minor 9.
    int32_t major = static_cast<int32_t>(e->unpVer / 10);
    int32_t minor = static_cast<int32_t>(e->unpVer % 10);
    if (major > info[kInfoVersionMajor]) info[kInfoVersionMajor] = major;
    if (minor > info[kInfoVersionMinor]) info[kInfoVersionMinor] = minor;
    // Bits 5 to 7 of the flags are a power of two over 64 KB: flags 0x0080 give 4, so 64 << 4 =
    // 1024.
    int32_t dictionary = 64 << ((e->headFlags >> 5) & 7);
    if (dictionary > info[kInfoDictionary]) info[kInfoDictionary] = dictionary;
    info[kInfoFileCount]++;
    if (e->unpVer > highestVersion) highestVersion = e->unpVer;
  }
  info[kInfoPackedLow] = static_cast<int32_t>(static_cast<uint32_t>(packed));
  info[kInfoPackedHigh] = static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
  info[kInfoUnpackedLow] = static_cast<int32_t>(static_cast<uint32_t>(unpacked));
  info[kInfoUnpackedHigh] = static_cast<int32_t>(static_cast<uint32_t>(unpacked >> 32));
  info[kInfoRecovery] = context.recoveryRecord ? 1 : 0;
  info[kInfoLocked] = context.lockedArchive ? 1 : 0;
  info[kInfoAuthenticity] = context.authenticityData ? 1 : 0;
  // RAR 1.3/1.4 entries (versions 10 and 13) are of the RAR 1.5 family: one
  // 64 KB window.
  if (highestVersion != 0 && highestVersion <= 15) {
    info[kInfoKind] = 4;
    info[kInfoDictionary] = 64;
  } else if (highestVersion > 20) {
    info[kInfoKind] = 6;
  }
  // Halving both sums keeps their ratio. Packed 41943040 and unpacked 83886080 are halved twice,
  // to 10485760 and 20971520, which gives 50. Unpacked may reach 0 on the way, hence the test
  // before dividing.
  while (packed >= kRatioLimit) {
    packed >>= 1;
    unpacked >>= 1;
  }
  info[kInfoRatio] = unpacked != 0 ? static_cast<int32_t>(packed * 100 / unpacked) : 0;
}

// Raw 3 (Unix) gives 5 and raw 5 (BeOS) gives 16; a number past the table counts as DOS.
uint32_t HostCodeOf(uint32_t hostOs) {
  constexpr uint32_t codes[] = {1, 2, 3, 5, 6, 16};  // DOS, OS/2, Win32, Unix, Mac OS, BeOS
  return hostOs < sizeof codes / sizeof codes[0] ? codes[hostOs] : 1;
}

// Method 0x33 gives codes[3] = 22; a value outside 0x30 to 0x35 gives 19.
uint32_t MethodCodeOf(uint32_t method) {
  constexpr uint32_t codes[] = {0, 20, 21, 22, 23, 24};  // stored, fastest .. best
  return method >= 0x30 && method <= 0x35 ? codes[method - 0x30] : 19;
}

// The header flags decide first; otherwise the attributes are read as a Unix mode or as DOS bits,
// depending on the host. hostOs must be the raw number: Win32's 2 converts to 3, which would be
// taken for Unix here.
bool IsDirectoryEntry(uint32_t headFlags, uint32_t attributes, uint32_t hostOs) {
  if (rar_block::IsDirectoryField(static_cast<uint16_t>(headFlags))) return true;
  if (hostOs == kUnixHost || hostOs == kBeOsHost) return (attributes & kModeType) == kModeDirectory;
  return (attributes & kAttrDirectory) != 0;
}

void ListEntries(ArchiveContext& context, ArcFileList* list, FileMaskList* masks) {
  int code = VisitEntryHeaders(context, RAR_OM_LIST, [&context, list, masks](LibraryRun& run, void* handle,
                                                                           const RARHeaderDataEx& header) {
    char name[kPathSize * 2];
    EntryNameOf(header, name, sizeof name);
    if (MatchesMaskList(name, masks)) {
      auto* entry = new (std::nothrow) ArcFileEntry{};
      if (entry == nullptr) {
        SetStatus(context, status::noMemory);
        // Ends the walk; records appended so far stay in the list for the caller to release.
        return false;
      }
      FillEntry(entry, name, header);
      if (entry->unpVer > 20) context.needsNewer = 1;
      AppendNode(list, entry);
    }
    // Needed for entries the masks leave out as well: the library reaches the next header only
    // once this one's data is passed over.
    int processed = run.unrar.processFile(handle, RAR_SKIP, nullptr, nullptr);
    MapProcessResult(context, processed);
    return processed == 0;
  });
  if (code == ERAR_BAD_DATA) context.archiveStatus = status::damaged;
  MapHeaderResult(context, code);
}

void BuildFileList(ArchiveContext& context, ArcFileList* list, FileMaskList* masks) {
  ArcFileList scratch{};  // a host without a list still gets the information block
  ArcFileList* target = list != nullptr ? list : &scratch;
  ListEntries(context, target, masks);
  ComputeArchiveInfo(context, target);
  // Empty when the host gave a list, so this frees nothing of the host's.
  ReleaseFileList(&scratch);
  context.listBuilt = 1;
}

bool ReadArchiveCommentBytes(ArchiveContext& context, std::string* bytes) {
  bytes->clear();
  LibraryRun run(context);
  if (!BindUnrar(run)) return false;
  // Opening alone fetches the comment; no header is read. The handle must be closed before
  // ReleaseUnrar gives up the library's functions.
  void* handle = OpenArchiveWithLibrary(run, RAR_OM_LIST, bytes);
  if (handle != nullptr) run.unrar.closeArchive(handle);
  ReleaseUnrar(run);
  return handle != nullptr;
}

// A null buffer still gets the block built in the context. If the status is set after a listing
// made here, buffer is left untouched.
void CopyExtraInfo(ArchiveContext& context, void* buffer) {
  if (context.listBuilt == 0) {
    ArcFileList list{};
    FileMaskList all{};
    if (!MakeAllFilesList(&all)) {
      SetStatus(context, status::noMemory);
      return;
    }
    BuildFileList(context, &list, &all);
    ReleaseFileList(&list);
    FreeMaskList(&all);
    if (context.archiveStatus != 0) return;
  }
  if (buffer != nullptr) memcpy(buffer, context.archiveInfo, sizeof context.archiveInfo);
}

// Sums every record the masks let through; a walk that ends early yields the total up to that
// point.
uint64_t TotalUnpackedSize(ArchiveContext& context, FileMaskList* masks) {
  ArcFileList list{};
  ListEntries(context, &list, masks);
  uint64_t total = 0;
  for (const ArcFileEntry* e = list.head; e != nullptr; e = e->next) total += e->unpSize;
  ReleaseFileList(&list);
  return total;
}

void ReleaseFileList(ArcFileList* list) {
  FreeNodes(list, [](ArcFileEntry* e) {
    // The size tells whether a buffer is owned: with size 0 the pointer is not freed, so whoever
    // attaches a buffer must set its size too.
    if (e->extraSize > 0) delete[] static_cast<uint8_t*>(e->extraData);
    if (e->commentSize > 0) delete[] e->comment;
    delete e;
  });
  *list = ArcFileList{};
}
