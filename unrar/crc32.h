// CRC-32 (reflected, polynomial 0xEDB88320) of entry data and headers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace unrar {

// The bare register update: callers start from 0xFFFFFFFF and complement at
// the end.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

// The byte-wise table, also used by the ciphers' key set-up.
const uint32_t* Crc32Table();

// Low 16 bits of the complemented CRC of a header (from its type byte on).
inline uint16_t HeaderCrc16(const void* data, size_t size) {
  return static_cast<uint16_t>(~Crc32Update(0xFFFFFFFFu, data, size));
}

}  // namespace unrar
