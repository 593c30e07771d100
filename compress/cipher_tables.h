// Constants of the archive format's ciphers.
#pragma once
#include <array>
#include <cstdint>

#include "common/crc32.h"
#include "common/rar20_cipher_table.h"

namespace cipher_tables {

constexpr uint32_t kInitialBlockKeys[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
constexpr uint16_t kStreamStep = 0x1234;

// Initial substitution table of the RAR 2.0 block cipher, shared with the reading library.
using rar20::kInitialSubstitution;

// The CRC-32 table: the ciphers index it directly.
constexpr crc32::Table kCrcTable = crc32::MakeTable();

}  // namespace cipher_tables
