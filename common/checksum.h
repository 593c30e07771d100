// CRC-32 (reflected, polynomial 0xEDB88320) of the plug-in: every checksum of the format, over common/crc32.h.
#pragma once
#include <cstddef>
#include <cstdint>

// Neither presets nor complements the register: callers start from
// 0xFFFFFFFF and complement at the end. A null data pointer gives 0.
uint32_t CrcUpdate(uint32_t crc, const void* data, size_t length);

// Low 16 bits of NOT CrcUpdate(0xFFFFFFFF, ...) over header bytes from offset 2.
uint16_t HeaderCrc(const void* headerFromOffset2, size_t length);
