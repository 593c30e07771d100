// The plug-in's export table: the 43 functions an archiver host calls. Each
// export resets or tests the archive status, consults the archive context and
// routes the work; the host reads the outcome with GetArchiveStatus.
#include <cstring>
#include <string>
#include <new>

#include "common/archive_format.h"
#include "common/call_boundary.h"
#include "format/entry_workers.h"
#include "format/host_encoder.h"
#include "format/probe.h"
#include "format/probe_newer.h"
#include "interface/context.h"
#include "platform/file_io.h"
#include "interface/host_strings.h"
#include "interface/mask_list.h"
#include "interface/options.h"
#include "interface/reset.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "reader/extract.h"
#include "reader/listing.h"
#include "reader/unrar_binding.h"
#include "rarfmt.h"
#include "sfx/plain_volumes.h"
#include "sfx/sfx_archive.h"
#include "format/comment_block.h"
#include "update/archive_comments.h"
#include "update/archive_writer.h"
#include "update/recovery.h"
#include "update/repair.h"
#include "format/recovery_record.h"
#include "update/change_lock.h"
#include "update/operations.h"
#include "update/write_new_archive.h"

namespace {

// The plug-in's one archive context: the host serves one archive at a time.
// Every layer below is handed it; no other file can name it.
ArchiveContext context{};

void SetStatus(int32_t value) { SetStatus(context, value); }

// The plug-in's own module, stored once when the library is attached.
const bool kAttached = (context.moduleHandle = GetOwnModuleHandle(), true);

// The archive information block before any listing: fields 0-14 and 86-95 unknown.
void PresetArchiveInfo() {
  for (int i = 0; i < kArchiveInfoFields; i++) context.archiveInfo[i] = (i <= 14 || i >= 86) ? -1 : 0;
}

// Solid archives continue with the dictionary they were made with.
int32_t RebuildDictionary() {
  int32_t size = context.archiveDictionary;
  // Sizes outside 64..1024 fall back to 64: both 0 and 2048 give 64, while 256 is kept.
  return size < 64 || size > 1024 ? 64 : size;
}

// Changes continue in the format of the archive's first entry. An archive
// without entries has no format of its own and takes the host's setting.
void ChooseChangeFormat() {
  if (context.archiveVersion == 0) {
    if (context.compression.archiveFormat != kRar15Format) context.compression.archiveFormat = kRar20Format;
    return;
  }
  if (context.archiveVersion == 20) {
    context.compression.archiveFormat = kRar20Format;
    if (context.solidArchive) context.compression.dictionarySize = RebuildDictionary();
  } else {
    context.compression.archiveFormat = kRar15Format;
  }
}

// Replaces whatever pair was registered before, without checking it; a null proc is stored like
// any other.
template <typename Proc>
int32_t Register(Callback<Proc>& callback, HostValue host, Proc proc) {
  callback.host = host;
  callback.proc = proc;
  return 0;
}

// An export that ended by an exception: status 8, and nothing of the
// operation stays behind (workers, the compressor, open files, temporary files).
int32_t EndByException() {
  context.archiveStatus = status::noMemory;
  StopEntryWorkers(context);
  EndCompressor(context);
  for (FileHandle* handle : {&context.sourceHandle, &context.inputHandle}) {
    if (*handle != kInvalidHandle) FileClose(*handle);
    *handle = kInvalidHandle;
  }
  AbandonArchiveOutput(context);
  DiscardEveryTempFile();
  return 0;
}

// Every export that does more than store a value runs through here.
template <typename Body>
int32_t Guarded(Body&& body) noexcept {
  // The host must not see a C++ exception. Because this function is noexcept, one that escaped
  // even the handler would end the process rather than unwind into the host's frames. The body's
  // return value becomes the export's result.
  return CallAtBoundary(std::forward<Body>(body), EndByException);
}

// Finds the marker, main header and first entry of an existing archive:
// what InitArcFile learns, and what a change learns again once it holds the
// archive. False with the status set.
bool ProbeArchive(const char* archiveName) {
  context.sourceHandle = FileOpen(archiveName, "rb");
  if (context.sourceHandle == kInvalidHandle) {
    SetStatus(status::fileError);
    return false;
  }
  // RAR 5 archives, and stubs longer than the first search reaches, are
  // found by a second search through the first MB.
  // A search that could not read the file tells nothing of its kind: that
  // is a read error, not "not an archive".
  const bool found = FindMainHeader(context, context.sourceHandle, &context.mainHeaderOffset, &context.mainHeaderSize) ||
                     (context.archiveStatus == status::ok && FindArchiveInFirstMegabyte(context, context.sourceHandle));
  if (!found) {
    if (context.archiveStatus == status::ok) context.archiveStatus = status::notRar;
    FileClose(context.sourceHandle);
    context.sourceHandle = kInvalidHandle;
    return false;
  }
  // An archive without a recognisable entry header is still accepted; a read
  // that fails while looking for one leaves its status.
  if (context.archiveVersion != kRar5Version) FindFirstEntry(context, context.sourceHandle, &context.firstEntryOffset);
  FileClose(context.sourceHandle);
  context.sourceHandle = kInvalidHandle;
  if (context.archiveStatus == status::ok) {
    // Our own record is a sub-block the main header does not announce.
    CopyUtf8Path(archiveName, context.archiveName, kPathSize);
    const int protection = RecoveryPercentOf(context.archiveName);
    if (protection > 0) context.recoveryRecord = 1;
    if (protection < 0) {
      TellHostArchiveNotRead(context);
      SetStatus(status::fileError);
      return false;
    }
  }
  return true;
}

bool SameVersion(const FileVersion& a, const FileVersion& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified == b.modified;
}

// A change of an existing archive: the change lock first, then the archive
// as it is now, learnt again when another change has replaced it since
// InitArcFile.
bool HoldArchiveForChange(ArchiveLock* lock) {
  if (!TakeArchiveLock(context, lock)) return false;
  // With the lock held no other change of the archive runs: a temporary
  // archive beside it is a killed change's.
  if (lock->handle != -1) DiscardLeftoverTempFiles(context.archiveName);
  FileVersion now{};
  if (QueryFileVersion(context.archiveName, &now) == 0 && SameVersion(now, context.archiveSeen)) return true;
  return ProbeArchive(context.archiveName) && context.archiveStatus == status::ok;
}

// Releases the change lock on every way out of an export.
struct HeldLock {
  ArchiveLock lock;
  HeldLock() = default;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { ReleaseArchiveLock(&lock); }
};

void CopyPath(char* field, const char* value) { CopyUtf8Path(value, field, kPathSize); }

// Opens an existing archive by its name in UTF-8 (InitArcFile's work).
int32_t OpenArchive(const char* archiveName) {
  context.archiveStatus = status::ok;
  ResetPerArchive(context);
  PresetArchiveInfo();
  if (archiveName == nullptr || strlen(archiveName) >= kPathSize) {
    SetStatus(status::fileError);
    return 0;
  }
  if (!IsExistingFile(archiveName)) {
    SetStatus(status::missingFile);
    context.newArchive = 1;
    return 0;
  }
  if (ProbeArchive(archiveName)) {
    CopyPath(context.archiveName, archiveName);
    if (QueryFileVersion(archiveName, &context.archiveSeen) != 0) context.archiveSeen = FileVersion{};
  }
  return 0;
}

// The host's names in the entries of a list it is given.
void GiveHostNames(ArcFileList* list) {
  if (list == nullptr || HostAnsiIsUtf8()) return;
  for (ArcFileEntry* e = list->head; e != nullptr; e = e->next) {
    char name[sizeof e->entryName];
    memcpy(name, e->entryName, sizeof name);
    WriteHostString(name, e->entryName, sizeof e->entryName);
    e->nameSize = static_cast<uint32_t>(strlen(e->entryName));
  }
}

// A comment the host gives: its text in the archive's bytes, the entry
// names' form (UTF-8 on POSIX, code page 437 on Windows). None, or an empty
// one, removes the comment.
std::string CommentFromHost(const MainComment* comment) {
  if (comment == nullptr || comment->text == nullptr || comment->length <= 0) return {};
  const std::string host(comment->text, strnlen(comment->text, static_cast<size_t>(comment->length)));
  std::string utf8(host.size() * 3 + 1, '\0');
  if (!HostAnsiToUtf8(host.c_str(), utf8.data(), utf8.size())) return {};
  utf8.resize(strlen(utf8.c_str()));
  if (NativeEntryForm() == EntryForm::unixUtf8) return utf8;
  std::string oem(utf8.size() + 1, '\0');
  AnsiToOem(utf8.c_str(), oem.data(), oem.size());
  oem.resize(strlen(oem.c_str()));
  return oem;
}

// A rewrite of an existing archive in its place (comments, recovery
// record): the change lock, the archive as it is now, and a RAR 1.5/2.0
// archive that is no volume.
bool HoldArchiveToRewrite(ArchiveLock* lock) {
  if (!IsExistingFile(context.archiveName)) {
    SetStatus(status::missingFile);
    return false;
  }
  context.archiveSeen = FileVersion{};  // learnt again: a write may have made it since InitArcFile
  if (!HoldArchiveForChange(lock)) return false;
  if (context.volumeArchive) {
    SetStatus(status::volumeNoAdd);
    return false;
  }
  // A self-extracting program checks its own size and checksum: a program
  // rewritten with another comment or a record after it would refuse to run.
  if (context.archiveVersion == kRar5Version || context.markerOffset > 0) {
    SetStatus(status::notSupported);
    return false;
  }
  return true;
}

// After a rewrite the archive's headers may have moved: learnt again.
void RelearnArchive() {
  const int32_t status = context.archiveStatus;
  if (status == status::ok && ProbeArchive(context.archiveName) &&
      QueryFileVersion(context.archiveName, &context.archiveSeen) != 0)
    context.archiveSeen = FileVersion{};
  if (status != status::ok) context.archiveStatus = status;
}

// The share of the archive's recovery record before a change (0: none);
// -1 with status 5 when the archive cannot be read, and the change stops.
int ProtectionBeforeChange() {
  const int protection = RecoveryPercentOf(context.archiveName);
  if (protection < 0) {
    TellHostArchiveNotRead(context);
    SetStatus(status::fileError);
  }
  return protection;
}

// A change of a protected archive ends with a record over the new archive,
// of the same share: the old one covered what is no longer there.
void RenewRecovery(int percent) {
  if (percent <= 0 || context.archiveStatus != status::ok) return;
  RelearnArchive();
  if (context.archiveStatus == status::ok) AddRecoveryRecord(context, percent, 0);
  RelearnArchive();
}

}  // namespace

// For the tests that drive the exports (testing/plugin_context.h); not exported.
ArchiveContext& PluginContext() { return context; }

extern "C" {

// ---- Archive handle and status

uint16_t RARFMT_CALL GetArchiveStatus(void) { return static_cast<uint16_t>(context.archiveStatus & 0xFFFF); }

int32_t RARFMT_CALL SetArchiveStatus(int32_t value) {
  // Keeps the low 16 bits, so the value returned here equals what GetArchiveStatus reports
  // afterwards: -1 is stored and returned as 65535.
  context.archiveStatus = value & 0xFFFF;
  return context.archiveStatus;
}

int32_t RARFMT_CALL InitArcFile(const char* hostName) {
  return Guarded([&]() -> int32_t {
    HostString name;
    ReadHostString(hostName, &name);
    return OpenArchive(name.get());
  });
}

int32_t RARFMT_CALL CreateArcFile(const char* hostName) {
  return Guarded([&]() -> int32_t {
    HostString name;
    ReadHostString(hostName, &name);
    const char* archiveName = name.get();
    context.archiveStatus = status::ok;
    OpenArchive(archiveName);
    if (archiveName == nullptr || strlen(archiveName) >= kPathSize || IsExistingFile(archiveName) ||
        IsSymbolicLink(archiveName)) {
      // An existing file is never overwritten, nor created through a link.
      ResetFull(context);
      context.archiveStatus = status::fileError;
      return 0;
    }
    context.archiveStatus = status::ok;
    CopyPath(context.archiveName, archiveName);
    context.newArchive = 1;
    return 0;
  });
}

int32_t RARFMT_CALL DoneArcFile(void) {
  return Guarded([&]() -> int32_t {
    context.archiveStatus = status::ok;
    ResetFull(context);
    return 0;
  });
}

int32_t RARFMT_CALL GetMainCommentArc(MainComment* comment) {
  return Guarded([&]() -> int32_t {
    if (comment == nullptr) return 0;
    comment->text = nullptr;
    comment->length = 0;
    // Handing out the comment leaves the status as it was.
    const int32_t before = context.archiveStatus;
    context.archiveStatus = status::ok;
    const std::string text = context.archiveName[0] != '\0' ? ArchiveCommentText(context) : std::string{};
    context.archiveStatus = before;
    context.handedComment.assign(text.size() + 1, '\0');
    Utf8ToHostAnsi(text.c_str(), context.handedComment.data(), context.handedComment.size());
    context.handedComment.resize(strlen(context.handedComment.c_str()));
    if (context.handedComment.empty()) return 0;
    comment->text = context.handedComment.data();
    comment->length = static_cast<int32_t>(context.handedComment.size());
    return 0;
  });
}

int32_t RARFMT_CALL SetMainCommentArc(const MainComment* comment) {
  return Guarded([&]() -> int32_t {
    context.archiveStatus = status::ok;
    const std::string text = CommentFromHost(comment);
    if (context.newArchive && !IsExistingFile(context.archiveName)) {
      // Written with the archive.
      if (text.size() > kMaxCommentText) SetStatus(status::notSupported);
      else context.newArchiveComment = text;
      return 0;
    }
    HeldLock held;
    if (!HoldArchiveToRewrite(&held.lock)) return 0;
    const int protection = ProtectionBeforeChange();
    if (protection < 0) return 0;
    SetArchiveComment(context, text);
    RelearnArchive();
    RenewRecovery(protection);
    return 0;
  });
}

int32_t RARFMT_CALL SetFileCommentsArc(FileMaskList* list, const MainComment* comment) {
  return Guarded([&]() -> int32_t {
    context.archiveStatus = status::ok;
    const std::string text = CommentFromHost(comment);
    HeldLock held;
    if (!HoldArchiveToRewrite(&held.lock)) return 0;
    const int protection = ProtectionBeforeChange();
    if (protection < 0) return 0;
    SetEntryComments(context, list, text);
    RelearnArchive();
    RenewRecovery(protection);
    return 0;
  });
}

int32_t RARFMT_CALL AddDamageProtXionArc(const RecoverySettings* settings) {
  return Guarded([&]() -> int32_t {
    context.archiveStatus = status::ok;
    const int32_t percent = settings == nullptr ? kDefaultRecoveryPercent : settings->percent;
    const int64_t bytes = settings == nullptr ? 0 : settings->parityBytes;
    if (percent < 0 || percent > 100 || (percent == 0 && bytes <= 0)) {
      SetStatus(status::notSupported);
      return 0;
    }
    HeldLock held;
    if (!HoldArchiveToRewrite(&held.lock)) return 0;
    AddRecoveryRecord(context, percent, static_cast<uint64_t>(bytes));
    RelearnArchive();
    return 0;
  });
}

int32_t RARFMT_CALL StripDamageProtXionArc(void) {
  return Guarded([&]() -> int32_t {
    context.archiveStatus = status::ok;
    HeldLock held;
    if (!HoldArchiveToRewrite(&held.lock)) return 0;
    StripRecoveryRecord(context);
    RelearnArchive();
    return 0;
  });
}

int32_t RARFMT_CALL BuildUnDamagedArc(const char* hostTarget) {
  return Guarded([&]() -> int32_t {
    HostString target;
    ReadHostString(hostTarget, &target);
    context.archiveStatus = status::ok;
    if (context.archiveName[0] == '\0' || !IsExistingFile(context.archiveName)) {
      SetStatus(status::missingFile);
      return 0;
    }
    char name[kPathSize + 16];
    if (target.get() != nullptr && target.get()[0] != '\0')
      CopyUtf8Path(target.get(), name, sizeof name);
    else
      DefaultRepairName(context.archiveName, name, static_cast<int>(sizeof name));
    BuildRepairedCopy(context, name);
    return 0;
  });
}

// ---- File mask lists and option bits

FileMaskList* RARFMT_CALL InitFileMaskList(FileMaskList* list) {
  InitMaskList(list);
  return list;
}

int32_t RARFMT_CALL AppendFileMask(const char* hostMask, FileMaskList* list) {
  return Guarded([&]() -> int32_t {
    HostString mask;
    ReadHostString(hostMask, &mask);
    return AppendMask(context, mask.get(), list);
  });
}

int32_t RARFMT_CALL DoneFileMaskList(FileMaskList* list) {
  FreeMaskList(list);
  return 0;
}

int32_t RARFMT_CALL arOptionsOn(int32_t bits) {
  TurnOptionsOn(context, bits);
  return bits;
}

int32_t RARFMT_CALL arOptionsOff(int32_t bits) {
  context.options = static_cast<uint16_t>(context.options & ~bits);
  // The result is the complement of the argument, not the options left: switching off 4 returns
  // -5.
  return ~bits;
}

int32_t RARFMT_CALL arOptionsAreOn(int32_t bits) {
  uint16_t wanted = static_cast<uint16_t>(bits & 0xFFFF);
  // All requested bits must be set. With options 5, asking for 4 gives 1 and asking for 6 gives 0;
  // asking for 0 always gives 1.
  return (context.options & wanted) == wanted ? 1 : 0;
}

// ---- Options, paths, password

int32_t RARFMT_CALL SetOutputPath(const char* hostPath) {
  return Guarded([&]() -> int32_t {
    HostString path;
    ReadHostString(hostPath, &path);
    StoreOutputPath(context, path.get());
    return 0;
  });
}

int32_t RARFMT_CALL SetInputPath(const char* hostPath) {
  return Guarded([&]() -> int32_t {
    HostString path;
    ReadHostString(hostPath, &path);
    StoreInputPath(context, path.get());
    return 0;
  });
}

int32_t RARFMT_CALL SetRelativePath(const char* hostPath) {
  return Guarded([&]() -> int32_t {
    HostString path;
    ReadHostString(hostPath, &path);
    StoreRelativePath(context, path.get());
    return 0;
  });
}

int32_t RARFMT_CALL SetCryptKey(const char* password) {
  return Guarded([&]() -> int32_t {
    StorePassword(context, password);
    return 0;
  });
}

int32_t RARFMT_CALL SetCompExtraFeatures(const CompExtraFeatures* features) {
  return Guarded([&]() -> int32_t {
    if (features == nullptr) {
      ApplyCompExtraFeatures(context, features);
      return 0;
    }
    // The record's paths in the plug-in's form; the rest as given.
    CompExtraFeatures own = *features;
    ReadHostPath(features->relativePath, own.relativePath, sizeof own.relativePath);
    ReadHostPath(features->inputPath, own.inputPath, sizeof own.inputPath);
    ApplyCompExtraFeatures(context, &own);
    return 0;
  });
}

int32_t RARFMT_CALL SetDecompExtraFeatures(const DecompExtraFeatures* features) {
  return Guarded([&]() -> int32_t {
    if (features == nullptr) {
      ApplyDecompExtraFeatures(context, features);
      return 0;
    }
    DecompExtraFeatures own = *features;
    ReadHostPath(features->relativePath, own.relativePath, sizeof own.relativePath);
    ReadHostPath(features->outputPath, own.outputPath, sizeof own.outputPath);
    ApplyDecompExtraFeatures(context, &own);
    return 0;
  });
}

// ---- Callback registration: the pair is stored as given.

int32_t RARFMT_CALL SetSetFileNameProc(HostValue host, FileNameProc proc) { return Register(context.callbacks.fileName, host, proc); }
int32_t RARFMT_CALL SetSetProgressProc(HostValue host, ProgressProc proc) { return Register(context.callbacks.progress, host, proc); }
int32_t RARFMT_CALL SetOkToReplaceProc(HostValue host, OkToReplaceProc proc) { return Register(context.callbacks.okToReplace, host, proc); }
int32_t RARFMT_CALL SetGetNextDiskProc(HostValue host, GetNextDiskProc proc) { return Register(context.callbacks.nextDisk, host, proc); }
int32_t RARFMT_CALL SetSetSfxProgressProc(HostValue host, SfxProgressProc proc) { return Register(context.callbacks.sfxProgress, host, proc); }
int32_t RARFMT_CALL SetSkipFileProc(HostValue host, SkipFileProc proc) { return Register(context.callbacks.skipFile, host, proc); }
int32_t RARFMT_CALL SetSetCryptKeyProc(HostValue host, CryptKeyProc proc) { return Register(context.callbacks.cryptKey, host, proc); }
int32_t RARFMT_CALL SetSetSignalProc(HostValue host, SignalProc proc) { return Register(context.callbacks.signal, host, proc); }
int32_t RARFMT_CALL SetSetWarningProc(HostValue host, WarningProc proc) { return Register(context.callbacks.warning, host, proc); }

// ---- Writing

int32_t RARFMT_CALL CompressFileMaskListArc(FileMaskList* list) {
  return Guarded([&]() -> int32_t {
    if (context.archiveStatus != status::ok) return context.archiveStatus;
    if (context.newArchive) {
      if (context.compression.selfExtracting != 0)
        CreateSfxFromList(context, context.archiveName, list, context.compression.sfxSettings);
      else if (context.compression.volumeSize != 0 && context.compression.archiveFormat != kRar5Format)
        CreatePlainVolumes(context, list, context.compression.volumeSize);
      else
        WriteNewArchive(context, list);
      return 0;
    }
    HeldLock held;
    if (!HoldArchiveForChange(&held.lock)) return 1;
    if (context.volumeArchive) {
      SetStatus(status::volumeNoAdd);
      return 1;
    }
    if (context.needsNewer) {
      SetStatus(status::needsNewerVersion);
      return 1;
    }
    ChooseChangeFormat();
    const int protection = ProtectionBeforeChange();
    if (protection < 0) return 0;
    if (context.solidArchive) {
      AddToSolidArchive(context, list);
    } else {
      UpdateArchive(context, list);
    }
    RenewRecovery(protection);
    return 0;
  });
}

int32_t RARFMT_CALL DeleteFileMaskListArc(FileMaskList* list) {
  return Guarded([&]() -> int32_t {
    context.archiveStatus = status::ok;
    HeldLock held;
    if (!HoldArchiveForChange(&held.lock)) return 1;
    if (context.volumeArchive) {
      SetStatus(status::volumeNoDelete);
      return 1;
    }
    if (context.needsNewer) {
      SetStatus(status::needsNewerVersion);
      return 1;
    }
    const int protection = ProtectionBeforeChange();
    if (protection < 0) return 0;
    if (context.solidArchive) {
      if (!GetTempDirectory(context.tempPath, kPathSize)) context.tempPath[0] = '\0';
      ChooseChangeFormat();
      DeleteFromSolidArchive(context, list);
    } else {
      DeleteByCopying(context, list);
    }
    RenewRecovery(protection);
    return 0;
  });
}

int32_t RARFMT_CALL CreateDirectoryArc(const char* hostName) {
  return Guarded([&]() -> int32_t {
    HostString name;
    ReadHostString(hostName, &name);
    // Volumes and archives of a newer version are never changed.
    context.archiveStatus = status::ok;
    HeldLock held;
    if (!HoldArchiveForChange(&held.lock)) return 0;
    if (context.volumeArchive) {
      SetStatus(status::volumeNoAdd);
      return 0;
    }
    if (context.needsNewer) {
      SetStatus(status::needsNewerVersion);
      return 0;
    }
    const int protection = ProtectionBeforeChange();
    if (protection < 0) return 0;
    CreateDirectoryInArchive(context, name.get());
    RenewRecovery(protection);
    return 0;
  });
}

// ---- Reading

ArcFileList* RARFMT_CALL InitArcFileList(ArcFileList* list) {
  if (list != nullptr) {
    // Sets the empty state without releasing anything. Entries already in the list would be lost,
    // so a filled list goes through DoneArcFileList first.
    list->count = 0;
    list->head = list->tail = nullptr;
  }
  return list;
}

int32_t RARFMT_CALL BuildArcFileList(ArcFileList* list, FileMaskList* masks) {
  return Guarded([&]() -> int32_t {
    BuildFileList(context, list, masks);
    GiveHostNames(list);
    return 0;
  });
}

int32_t RARFMT_CALL DoneArcFileList(ArcFileList* list) {
  return Guarded([&]() -> int32_t {
    // A null list is accepted and ignored.
    if (list != nullptr) ReleaseFileList(list);
    return 0;
  });
}

int32_t RARFMT_CALL GetExtraInfoArc(ArchiveInfo* buffer) {
  return Guarded([&]() -> int32_t {
    CopyExtraInfo(context, buffer);
    return 0;
  });
}

int32_t RARFMT_CALL ExtractFileMaskListArc(FileMaskList* list) {
  return Guarded([&]() -> int32_t {
    ExtractEntries(context, HostExtractionTarget(context), list);
    return 0;
  });
}

int32_t RARFMT_CALL TestArc(void) {
  return Guarded([&]() -> int32_t {
    TestArchive(context);
    return 0;
  });
}

// ---- Self-extracting programs

int32_t RARFMT_CALL CreateArcSfx2(const char* hostTarget, FileMaskList* list, uint8_t* settings) {
  return Guarded([&]() -> int32_t {
    HostString target;
    ReadHostString(hostTarget, &target);
    CreateSfxFromList(context, target.get(), list, settings);
    return 0;
  });
}

int32_t RARFMT_CALL CreateExeArc(const char* hostTarget, uint8_t* settings) {
  return Guarded([&]() -> int32_t {
    HostString target;
    ReadHostString(hostTarget, &target);
    CreateSfxFromArchive(context, target.get(), settings);
    return 0;
  });
}

}  // extern "C"
