#include "common/checksum.h"

#include "common/crc32.h"
#include "common/crc32_fold.h"

namespace {

constexpr crc32::Tables kCrcTables = crc32::MakeTables();

// Runs this long (file data) take the folding form where the processor has it.
constexpr size_t kFoldFrom = 128;
const bool foldAvailable = crc32::FoldAvailable();

}  // namespace

uint32_t CrcUpdate(uint32_t crc, const void* data, size_t length) {
  if (data == nullptr) return 0;
  if (length >= kFoldFrom && foldAvailable) return crc32::UpdateFolded(kCrcTables, crc, data, length);
  return crc32::Update(kCrcTables, crc, data, length);
}

uint16_t HeaderCrc(const void* headerFromOffset2, size_t length) {
  return static_cast<uint16_t>(~CrcUpdate(0xFFFFFFFFu, headerFromOffset2, length));
}
