// A build without libarchive: entries of RAR 2.9 compression and RAR 5
// archives are listed but their data is not supported.
#include "unrar/libarchive_data.h"
#include "unrar/unrar.h"

namespace unrar {

struct ForeignReader {};

void ForeignReaderDeleter::operator()(ForeignReader* reader) const { delete reader; }

bool HaveForeignDecoder() { return false; }

int DecodeForeignEntry(Session&, DataSink, void*) { return ERAR_UNKNOWN_FORMAT; }

}  // namespace unrar
