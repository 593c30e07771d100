#include "reader/extract.h"

#include "interface/context.h"
#include "interface/status.h"

// Placeholders until the reading library binding lands.
void ExtractEntries(FileMaskList* masks) {
  (void)masks;
  SetStatus(status::notSupported);
}

void TestArchive() { SetStatus(status::notSupported); }
