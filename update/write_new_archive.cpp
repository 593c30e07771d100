// Routing of a new archive write to its writer.
#include "update/write_new_archive.h"

#include "interface/context.h"
#include "interface/status.h"
#include "update/write_rar20.h"

void WriteNewArchive(FileMaskList* list, int trailerWanted, int32_t trailerOffset) {
  static_cast<void>(trailerWanted);
  static_cast<void>(trailerOffset);
  switch (context.compression.archiveFormat) {
    case 5:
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
}
