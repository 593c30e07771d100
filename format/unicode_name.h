// The Unicode name field (entry flag 0x0200): after the narrow name and a
// zero byte, the wide name packed against the narrow one, so that readers
// restore a name that the OEM code page cannot hold.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t kFlagUnicodeName = 0x0200;

// Packs wide (UTF-16 units) against narrow. Returns the packed length, or
// 0 when it does not fit in size bytes.
size_t PackUnicodeName(const char* narrow, size_t narrowLength, const uint16_t* wide,
                       size_t wideLength, uint8_t* out, size_t size);
