/*
 * Writes the complete archive under its final name, moves it to a temporary file, then lets
 * ResizeFile from the loaded library cut that file into volumes under the original name. The
 * library and its four functions are bound before the archive is written, so a missing one ends
 * the call before any compression. The result of each step ends up in the context's status.
 */
#include "sfx/plain_volumes.h"

#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "sfx/program_head.h"
#include "sfx/sfx_library.h"
#include "update/write_new_archive.h"

void CreatePlainVolumes(ArchiveContext& context, FileMaskList* list, int32_t volumeSize) {
  void* library = LoadSfxLibrary(context);
  if (library == nullptr) {
    SetStatus(context, status::missingFile);
    return;
  }
  auto setNextDisk = reinterpret_cast<SetNextDiskFn>(BindSfxFunction(library, "SetGetNextDiskProc"));
  auto setOkToReplace = reinterpret_cast<SetOkToReplaceFn>(BindSfxFunction(library, "SetOkToReplaceProc"));
  auto setSfxProgress = reinterpret_cast<SetSfxProgressFn>(BindSfxFunction(library, "SetSetSfxProgressProc"));
  auto resize = reinterpret_cast<ResizeFileFn>(BindSfxFunction(library, "ResizeFile"));
  if (setNextDisk == nullptr || setOkToReplace == nullptr || setSfxProgress == nullptr || resize == nullptr) {
    FreeSfxLibrary(library);
    SetStatus(context, status::sfxMissingFunction);
    return;
  }
  WriteNewArchive(context, list, nullptr);
  if (context.archiveStatus != status::ok) {
    FreeSfxLibrary(library);
    return;
  }
  // The whole archive moves aside; the volumes take its name and the
  // names after it.
  char whole[kPathSize] = "";
  // MakeSfxTempFile clears the name when it fails, so a name that is still set in this branch
  // means the rename failed and the placeholder must go too.
  if (!MakeSfxTempFile(context.archiveName, whole, sizeof whole) || RenameFile(context.archiveName, whole) != 0) {
    FileDelete(context.archiveName);
    if (whole[0] != '\0') DiscardTempFile(whole);
    FreeSfxLibrary(library);
    SetStatus(context, status::fileError);
    return;
  }
  const HostCallbacks& cb = context.callbacks;
  // The host's callbacks are handed over before resize, the call during which the library can need
  // them.
  setNextDisk(cb.nextDisk.host, cb.nextDisk.proc);
  setSfxProgress(cb.sfxProgress.host, cb.sfxProgress.proc);
  setOkToReplace(cb.okToReplace.host, cb.okToReplace.proc);
  context.archiveStatus = resize(whole, context.archiveName, volumeSize);
  DiscardTempFile(whole);
  FreeSfxLibrary(library);
}
