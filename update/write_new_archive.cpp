#include "update/write_new_archive.h"

#include "interface/context.h"
#include "interface/status.h"

// Placeholder until the archive writers land.
void WriteNewArchive(FileMaskList* list) {
  (void)list;
  SetStatus(status::notSupported);
}
