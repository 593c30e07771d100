// Placeholders for self-extracting creation until it lands.
#include "interface/context.h"
#include "interface/status.h"
#include "sfx/sfx_archive.h"

void CreateSfxFromList(const char*, FileMaskList*, uint8_t*) { SetStatus(status::notSupported); }
void CreateSfxFromArchive(const char*, uint8_t*) { SetStatus(status::notSupported); }
