#include "unrar/crc32.h"

#include "common/crc32.h"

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

}  // namespace

const uint32_t* Crc32Table() {
  static_cast<void>(tablesFilled);
  return kTables[0].data();
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  return crc32::Update(kTables, crc, data, size);
}

}  // namespace unrar
