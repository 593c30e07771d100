// The self-extracting program reads only our own archives: no RAR 1.3/1.4
// block structure there.
#include "unrar/archive.h"
#include "unrar/unrar.h"

namespace unrar {

bool IsRar14MainAt(const uint8_t*, size_t) { return false; }
int OpenVolume14(Volume&, uint64_t) { return ERAR_BAD_ARCHIVE; }
int ReadNextFileHeader14(Volume&, FileHeader&) { return ERAR_BAD_DATA; }
uint16_t UpdateChecksum14(uint16_t sum, const uint8_t*, size_t) { return sum; }

}  // namespace unrar
