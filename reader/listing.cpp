#include "reader/listing.h"

#include "interface/context.h"
#include "interface/status.h"

// Placeholders until the reading library binding lands.
void BuildFileList(ArcFileList* list, FileMaskList* masks) {
  (void)list;
  (void)masks;
  context.listBuilt = 1;
  SetStatus(status::notSupported);
}

void CopyExtraInfo(void* buffer) {
  (void)buffer;
  SetStatus(status::notSupported);
}
