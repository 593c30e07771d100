/*
 * Returns the archive context to its empty state at two depths. Both resets clear the callbacks'
 * host values and then the per-archive group, which also ends any buffered output. The lighter one
 * leaves paths, options and function pointers in place, so a host can set those before it opens an
 * archive, but must give host values and the password afterwards.
 */
#include "interface/reset.h"

#include <cstring>

#include "interface/archive_output.h"
#include "interface/context.h"

namespace {

void ClearCallbackHosts(ArchiveContext& context) {
  HostCallbacks& c = context.callbacks;
  c.fileName.host = c.progress.host = c.okToReplace.host = c.nextDisk.host = 0;
  c.sfxProgress.host = c.skipFile.host = c.cryptKey.host = c.signal.host = c.warning.host = 0;
}

// Everything from sourceHandle to authenticityData, and the information block.
void ClearPerArchiveGroup(ArchiveContext& c) {
  // Output ends while the context still holds its handles. The next line only forgets the handles
  // and closes none of them, so they have to be closed before a reset.
  EndArchiveOutput(c);
  c.sourceHandle = c.inputHandle = c.archiveHandle = kInvalidHandle;
  c.archiveName[0] = c.archiveTempName[0] = c.tempPath[0] = c.sfxWorkName[0] = c.sfxTargetName[0] = '\0';
  c.archiveStatus = 0;
  c.newArchive = c.testMode = c.listBuilt = c.needsNewer = c.volumeArchive = 0;
  c.cipherVersion = c.readPosition = 0;
  // Offset 0 is a possible position in a file, so -1 stands for no header.
  c.mainHeaderOffset = -1;
  c.mainHeaderSize = c.firstEntryOffset = c.archiveVersion = c.archiveDictionary = 0;
  c.solidArchive = 0;
  memset(c.writePassword, 0, sizeof c.writePassword);
  memset(c.readPassword, 0, sizeof c.readPassword);
  c.encryptionFlag = c.markerOffset = c.sfxHeadLength = 0;
  c.recoveryRecord = c.lockedArchive = c.authenticityData = 0;
  memset(c.archiveInfo, 0, sizeof c.archiveInfo);
  c.archiveSeen = FileVersion{};
  c.newArchiveComment.clear();
  // clear() keeps the capacity; shrink_to_fit asks for the memory back as well.
  c.newArchiveComment.shrink_to_fit();
  c.handedComment.clear();
  c.handedComment.shrink_to_fit();
}

}  // namespace

void ResetPerArchive(ArchiveContext& context) {
  ClearCallbackHosts(context);
  ClearPerArchiveGroup(context);
}

void ResetFull(ArchiveContext& context) {
  ClearCallbackHosts(context);
  context.outputPath[0] = context.inputPath[0] = context.relativePath[0] = '\0';
  context.options = 0;
  ClearPerArchiveGroup(context);
  HostCallbacks& c = context.callbacks;
  c.fileName.proc = nullptr;
  c.progress.proc = nullptr;
  c.okToReplace.proc = nullptr;
  c.nextDisk.proc = nullptr;
  c.sfxProgress.proc = nullptr;
  c.skipFile.proc = nullptr;
  c.cryptKey.proc = nullptr;
}
