// Routing of a new archive write to its writer.
#include "update/write_new_archive.h"

#include "compress/cipher.h"
#include "interface/context.h"
#include "interface/status.h"
#include "sfx/program_head.h"
#include "update/write_rar20.h"

void WriteNewArchive(FileMaskList* list, int trailerWanted, int32_t trailerOffset) {
  switch (context.compression.archiveFormat) {
    case 5:
      // An enciphered archive that other readers cannot open would lose the
      // user's data for them: refuse before anything is written.
      if (context.encryptionFlag != 0 && BlockCipherReady() == 0) {
        SetStatus(status::notSupported);
        break;
      }
      if (context.compression.solid == 1) {
        WriteRar20Solid(list);
      } else {
        WriteRar20(list);
      }
      break;
    case 4:
      // RAR 1.5 data has no encoder yet.
      SetStatus(status::notSupported);
      break;
    default:
      break;  // no format chosen: nothing is written
  }
  // The trailer inside the program head describes the finished file.
  if (trailerWanted == 1 && context.sfxMode == 1 && context.archiveStatus == status::ok)
    FinishProgramHead(context.archiveName, CopiedHeadLength(), trailerOffset);
}
