#include "unrar/crc32.h"

#include "common/crc32.h"
#ifndef UNRAR_SMALL_CRC
#include "common/crc32_fold.h"
#endif

namespace unrar {
namespace {

// Filled when the library is loaded, not stored in its image: a program that
// links the library (the self-extracting stub) stays small.
crc32::Tables kTables;

bool FillTables() {
  crc32::FillTables(kTables);
  return true;
}

const bool tablesFilled = FillTables();

#ifndef UNRAR_SMALL_CRC
// Runs this long (entry data) take the folding form where the processor has it.
constexpr size_t kFoldFrom = 128;
const bool foldAvailable = crc32::FoldAvailable();
#endif

}  // namespace

const uint32_t* Crc32Table() {
  static_cast<void>(tablesFilled);
  return kTables[0].data();
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
#ifndef UNRAR_SMALL_CRC
  if (size >= kFoldFrom && foldAvailable) return crc32::UpdateFolded(kTables, crc, data, size);
#endif
  return crc32::Update(kTables, crc, data, size);
}

}  // namespace unrar
