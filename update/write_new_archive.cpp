// Routing of a new archive write to its writer.
#include "update/write_new_archive.h"

#include "interface/context.h"
#include "interface/status.h"
#include "sfx/program_head.h"
#include "update/write_rar15.h"
#include "update/write_rar20.h"

void WriteNewArchive(ArchiveContext& context, FileMaskList* list, int trailerWanted, int32_t trailerOffset) {
  switch (context.compression.archiveFormat) {
    case 5:
      if (context.compression.solid == 1) {
        WriteRar20Solid(context, list);
      } else {
        WriteRar20(context, list);
      }
      break;
    case 4:
      if (context.compression.solid == 1) {
        WriteRar15Solid(context, list);
      } else {
        WriteRar15(context, list);
      }
      break;
    default:
      break;  // no format chosen: nothing is written
  }
  // The trailer inside the program head describes the finished file.
  if (trailerWanted == 1 && context.sfxMode == 1 && context.archiveStatus == status::ok)
    FinishProgramHead(context, context.archiveName, context.sfxHeadLength, trailerOffset);
}
