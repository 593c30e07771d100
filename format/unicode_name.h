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

// The reverse: the wide name (UTF-16 units) packed against narrow, at most
// size units. Returns the count; a field cut short ends the name there.
size_t UnpackUnicodeName(const char* narrow, size_t narrowLength, const uint8_t* packed,
                         size_t packedLength, uint16_t* out, size_t size);

// A stored name with the Unicode flag as ANSI: the field after the zero
// when there is one, otherwise the name's own UTF-8 bytes. False when
// stored holds no field and is not UTF-8 (then it is OEM after all).
bool UnicodeFlaggedNameToAnsi(const char* stored, size_t storedLength, char* out, size_t size);
