// Routing of a new archive write to its writer.
#include "update/write_new_archive.h"

#include "common/archive_format.h"
#include "interface/context.h"
#include "interface/status.h"
#include "update/program_head_writer.h"
#include "update/write_rar15.h"
#include "update/write_rar20.h"
#include "update/write_rar5.h"

void WriteNewArchive(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head) {
  switch (context.compression.archiveFormat) {
    case kRar20Format:
      if (context.compression.solid == 1) {
        WriteRar20Solid(context, list, head);
      } else {
        WriteRar20(context, list, head);
      }
      break;
    case kRar15Format:
      if (context.compression.solid == 1) {
        WriteRar15Solid(context, list, head);
      } else {
        WriteRar15(context, list, head);
      }
      break;
    case kRar5Format:
      if (context.compression.solid == 1) {
        WriteRar5Solid(context, list, head);
      } else {
        WriteRar5(context, list, head);
      }
      break;
    default:
      break;  // no format chosen: nothing is written
  }
  // The trailer inside the program head describes the finished file.
  if (head != nullptr && head->trailerWanted && context.archiveStatus == status::ok)
    head->finish(context, context.archiveName, context.sfxHeadLength, head->trailerOffset);
}
