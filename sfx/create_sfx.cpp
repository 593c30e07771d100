// Self-extracting creation: the library writes a program head, the archive
// goes behind it (written from the host's files, or copied from the current
// archive), and the library turns the result into the final file or a set
// of volumes. Every failure leaves neither head, work nor resize file.
#include <cstring>
#include <memory>
#include <new>

#include "interface/context.h"
#include "interface/mask_list.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "sfx/program_head.h"
#include "sfx/sfx_archive.h"
#include "sfx/sfx_library.h"
#include "sfx/trailer.h"
#include "update/program_head_writer.h"
#include "update/write_new_archive.h"

namespace {

constexpr int32_t kCopyBufferSize = 32768;
constexpr int32_t kSingleFileSlack = 1024;  // ResizeFile's size for one file: its length and this

// State of one creation, handed from StartCreation to FinishCreation. It has no destructor, so a
// path that leaves after the library is loaded has to call Unload itself. The work field names the
// file being built: the target itself, or a file in the temp directory when volumes go to a
// removable drive.
struct Creation {
  void* library = nullptr;
  char work[kPathSize] = {};
  char removableTarget[kPathSize] = {};  // empty: the target is not removable
  int trailerWanted = 0;
  int32_t trailerOffset = 0;
  // Zero asks for one file; FinishCreation then works out the size from the finished work file.
  int32_t volumeSize = 0;
};

// Copied bytewise because the offset need not be aligned for an int32_t. The block must hold four
// bytes from that offset on.
int32_t SettingsField(const uint8_t* settings, int offset) {
  int32_t value;
  memcpy(&value, settings + offset, sizeof value);
  return value;
}

// The field must have room for kPathSize bytes. A name of exactly kPathSize characters is refused
// too, as its terminator would not fit.
bool CopyName(char* field, const char* value) {
  if (value == nullptr || strlen(value) >= kPathSize) return false;
  strcpy(field, value);
  return true;
}

// Gives a pointer into name, not a copy: "C:\out\setup.exe" yields "setup.exe", "A:x.exe" yields
// "x.exe", and a name that ends in a separator yields the empty string.
const char* FileNamePart(const char* name) {
  const char* part = name;
  for (const char* p = name; *p != '\0'; p++)
    if (*p == '\\' || *p == '/' || *p == ':') part = p + 1;
  return part;
}

// The drive part of a name ("A:"), or an empty string.
void DrivePart(const char* name, char* drive) {
  // The buffer needs three characters. The first character of the name is tested before the
  // second, so an empty name is not read past its end.
  drive[0] = '\0';
  if (name[0] != '\0' && name[1] == ':') {
    drive[0] = name[0];
    drive[1] = ':';
    drive[2] = '\0';
  }
}

// A name without a drive letter counts as not removable, and the platform is not asked.
bool IsRemovableTarget(const char* name) {
  char drive[3];
  DrivePart(name, drive);
  return drive[0] != '\0' && IsRemovableDrive(drive);
}

// Clearing the pointer makes a second call do nothing.
void Unload(Creation* c) {
  if (c->library != nullptr) FreeSfxLibrary(c->library);
  c->library = nullptr;
}

// Up to the moment the head file exists under sfxTargetName. False with the status set, the library unloaded and no file left.
bool StartCreation(ArchiveContext& context, const char* target, uint8_t* settings, Creation* c) {
  context.archiveStatus = status::ok;
  if (settings == nullptr || !CopyName(c->work, target)) {
    SetStatus(context, status::fileError);
    return false;
  }
  // An existing file is never overwritten.
  if (IsExistingFile(target) || IsExistingDirectory(target)) {
    SetStatus(context, status::fileError);
    return false;
  }
  // The same name passed the length check above, so the result needs no look here.
  CopyName(context.archiveName, target);
  const int32_t kind = SettingsField(settings, kSfxKindOffset);
  const int32_t level = SettingsField(settings, kSfxLevelOffset);
  c->trailerWanted = sfx_trailer::TrailerWanted(kind, level) ? 1 : 0;
  c->trailerOffset = c->trailerWanted ? sfx_trailer::kTrailerOffset : 0;
  c->volumeSize = SettingsField(settings, kSfxVolumeSizeOffset);

  if (c->volumeSize != 0) {
    char temp[kPathSize];
    if (!GetTempDirectory(temp, sizeof temp)) {
      SetStatus(context, status::tempDirForSfx);
      return false;
    }
    // Only volumes meant for a removable drive take this detour: the whole file is built in the
    // temp directory, and the resize step then writes the volumes to the drive. A single file is
    // built under its target name even there.
    if (IsRemovableTarget(target)) {
      strcpy(c->removableTarget, target);
      // The two parts are joined without adding a separator; the sum must stay below kPathSize to
      // leave room for the terminator.
      if (strlen(temp) + strlen(FileNamePart(target)) >= kPathSize) {
        SetStatus(context, status::fileError);
        return false;
      }
      strcpy(c->work, temp);
      strcat(c->work, FileNamePart(target));
      // The earlier check covered the target only. This is a different file, and it must not be
      // overwritten either.
      if (IsExistingFile(c->work)) {
        SetStatus(context, status::fileError);
        return false;
      }
      // The archive is written to archiveName, so it has to follow work; FinishCreation looks for
      // the result under work.
      strcpy(context.archiveName, c->work);
    }
  }

  c->library = LoadSfxLibrary(context);
  if (c->library == nullptr) {
    SetStatus(context, status::missingFile);
    return false;
  }
  auto getHead = reinterpret_cast<GetSfxHead2Fn>(BindSfxFunction(c->library, "GetSfxHead2"));
  if (getHead == nullptr) {
    Unload(c);
    SetStatus(context, status::sfxMissingFunction);
    return false;
  }
  // The library writes the head under the work name. Only 1 is success; 0 is reported as a file
  // error, any other answer as declined.
  const int32_t answer = getHead(c->work, kSfxHeadRequest, settings);
  if (answer != 1) {
    FileDelete(c->work);  // whatever the library left of a head
    Unload(c);
    SetStatus(context, answer == 0 ? status::fileError : status::sfxDeclined);
    return false;
  }
  // Moves the head aside, which frees the work name for the finished file: head and archive are
  // joined there later.
  if (!MakeSfxTempFile(c->work, context.sfxTargetName, sizeof context.sfxTargetName) ||
      RenameFile(c->work, context.sfxTargetName) != 0) {
    FileDelete(c->work);
    if (context.sfxTargetName[0] != '\0') DiscardTempFile(context.sfxTargetName);
    context.sfxTargetName[0] = '\0';
    Unload(c);
    SetStatus(context, status::fileError);
    return false;
  }
  context.archiveStatus = status::ok;
  return true;
}

// From the finished work file to the final file or volumes.
void FinishCreation(ArchiveContext& context, Creation* c) {
  int32_t size = c->volumeSize;
  if (size == 0) {
    FileHandle file = FileOpen(c->work, "rb");
    if (file == kInvalidHandle) {
      Unload(c);
      FileDelete(c->work);
      SetStatus(context, status::fileError);
      return;
    }
    // A limit above the file's own length keeps the result in one piece: 100000 bytes give 101024.
    size = FileSize(file) + kSingleFileSlack;
    FileClose(file);
  }
  // These pointers lead into the loaded library, so it must stay loaded until resize has returned.
  auto setNextDisk = reinterpret_cast<SetNextDiskFn>(BindSfxFunction(c->library, "SetGetNextDiskProc"));
  auto setOkToReplace = reinterpret_cast<SetOkToReplaceFn>(BindSfxFunction(c->library, "SetOkToReplaceProc"));
  auto resize = reinterpret_cast<ResizeFileFn>(BindSfxFunction(c->library, "ResizeFile"));
  auto setSfxProgress = reinterpret_cast<SetSfxProgressFn>(BindSfxFunction(c->library, "SetSetSfxProgressProc"));
  if (setNextDisk == nullptr || setOkToReplace == nullptr || resize == nullptr || setSfxProgress == nullptr) {
    Unload(c);
    FileDelete(c->work);
    SetStatus(context, status::sfxMissingFunction);
    return;
  }
  const HostCallbacks& cb = context.callbacks;
  setNextDisk(cb.nextDisk.host, cb.nextDisk.proc);
  setSfxProgress(cb.sfxProgress.host, cb.sfxProgress.proc);
  setOkToReplace(cb.okToReplace.host, cb.okToReplace.proc);

  // Without a detour the work name is also the final name, so the finished file is first renamed
  // to serve as the source, and resize writes the final name anew.
  if (c->removableTarget[0] == '\0') {
    char resizeSource[kPathSize];
    if (!MakeSfxTempFile(c->work, resizeSource, sizeof resizeSource) || RenameFile(c->work, resizeSource) != 0) {
      Unload(c);
      FileDelete(c->work);
      if (resizeSource[0] != '\0') DiscardTempFile(resizeSource);
      SetStatus(context, status::fileError);
      return;
    }
    // The library's answer becomes the archive status as it is. The source is removed whether or
    // not resize succeeded.
    context.archiveStatus = resize(resizeSource, c->work, size);
    DiscardTempFile(resizeSource);
  } else {
    context.archiveStatus = resize(c->work, c->removableTarget, size);
    FileDelete(c->work);
  }
  Unload(c);
}

// Copies what is left of `from` to `to`; false with status 5 on a short
// read, 101 on a short write.
bool CopyRest(ArchiveContext& context, FileHandle from, FileHandle to, uint8_t* buffer) {
  // Starts at the current position of both files, so whatever is already in the output stays in
  // front.
  for (;;) {
    const int32_t got = FileRead(buffer, kCopyBufferSize, from);
    if (got == 0) return true;
    if (got < 0) {
      SetStatus(context, status::fileError);
      return false;
    }
    if (FileWrite(buffer, got, to) != got) {
      SetStatus(context, status::shortWrite);
      return false;
    }
  }
}

// The head and the existing archive sfxWorkName into archiveName.
void BuildExeFromArchive(ArchiveContext& context, int trailerWanted, int32_t trailerOffset) {
  // Counted before any output exists, so a failure here has nothing to undo.
  const int32_t entries = CountArchiveEntries(context, context.sfxWorkName);
  if (entries < 0) return;
  // Written under a temporary name; the output takes its name when complete.
  int error = 0;
  context.archiveHandle = CreateTempFileBeside(context.archiveName, context.archiveTempName,
                                               sizeof context.archiveTempName, &error);
  if (context.archiveHandle == kInvalidHandle) {
    context.archiveTempName[0] = '\0';
    SetStatus(context, status::fileError);
    return;
  }
  // Closes the output before discarding it, and leaves the status alone so that the reason already
  // set survives.
  auto abandon = [&context] {
    FileClose(context.archiveHandle);
    context.archiveHandle = kInvalidHandle;
    DiscardTempFile(context.archiveTempName);
    context.archiveTempName[0] = '\0';
  };
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBufferSize]);
  if (buffer == nullptr) {
    SetStatus(context, status::noMemory);
    abandon();
    return;
  }
  if (!CopyProgramHead(context, context.archiveHandle)) {
    abandon();
    return;
  }
  const int32_t headLength = context.sfxHeadLength;
  FileHandle source = FileOpen(context.sfxWorkName, "rb");
  if (source == kInvalidHandle) {
    SetStatus(context, status::fileError);
    abandon();
    return;
  }
  const bool copied = CopyRest(context, source, context.archiveHandle, buffer.get());
  FileClose(source);
  if (!copied) {
    abandon();
    return;
  }
  bool closed = SyncFile(context.archiveHandle) == 0;
  // FileClose stands on the left of the && so that it runs even when the sync failed. Note the
  // opposite conventions: SyncFile gives 0 on success, FileClose a nonzero value.
  closed = FileClose(context.archiveHandle) != 0 && closed;
  context.archiveHandle = kInvalidHandle;
  if (!closed) {
    SetStatus(context, status::shortWrite);
    DiscardTempFile(context.archiveTempName);
    context.archiveTempName[0] = '\0';
    return;
  }
  // Works on the closed file by name, and before publishing, so the output never appears under
  // archiveName with an unfinished head.
  if (trailerWanted == 1) FinishProgramHead(context, context.archiveTempName, headLength, trailerOffset);
  if (context.archiveStatus == status::ok && PublishNewFile(context.archiveTempName, context.archiveName) != 0)
    SetStatus(context, status::fileError);
  // Also covers a publish that failed just above.
  if (context.archiveStatus != status::ok) DiscardTempFile(context.archiveTempName);
  context.archiveTempName[0] = '\0';
}

}  // namespace

void CreateSfxFromList(ArchiveContext& context, const char* targetName, FileMaskList* list, uint8_t* settings) {
  Creation c;
  if (!StartCreation(context, targetName, settings, &c)) return;
  // The writer gets the head steps as function pointers, so the archive is written behind the head
  // in one pass. The struct lives on this stack frame and is passed by address for the call only.
  const ProgramHeadWriter head{CopyProgramHead, FinishProgramHead, c.trailerWanted == 1, c.trailerOffset};
  WriteNewArchive(context, list, &head);
  // The writer deletes the head once copied; a write that failed before
  // that leaves it here.
  if (IsExistingFile(context.sfxTargetName)) DiscardTempFile(context.sfxTargetName);
  if (context.archiveStatus != status::ok) {
    Unload(&c);
    return;
  }
  FreeMaskList(list);
  FinishCreation(context, &c);
}

void CreateSfxFromArchive(ArchiveContext& context, const char* targetName, uint8_t* settings) {
  char source[kPathSize];
  // Saved first because StartCreation replaces archiveName with the name of the output.
  memcpy(source, context.archiveName, sizeof source);
  Creation c;
  if (!StartCreation(context, targetName, settings, &c)) return;
  // Here sfxWorkName is the archive to read, not the work file of Creation.
  memcpy(context.sfxWorkName, source, sizeof source);
  BuildExeFromArchive(context, c.trailerWanted, c.trailerOffset);
  if (IsExistingFile(context.sfxTargetName)) DiscardTempFile(context.sfxTargetName);
  if (context.archiveStatus != status::ok) {
    Unload(&c);
    return;
  }
  FinishCreation(context, &c);
}
