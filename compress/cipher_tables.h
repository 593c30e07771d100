// Constants of the archive format's ciphers.
#pragma once
#include <array>
#include <cstdint>

#include "common/crc32.h"
#include "common/rar20_cipher_table.h"
#include "common/rar_ciphers.h"

namespace cipher_tables {

using rar_cipher::kInitialBlockKeys;
using rar_cipher::kStreamStep;

// Initial substitution table of the RAR 2.0 block cipher, shared with the reading library.
using rar20::kInitialSubstitution;

// The CRC-32 table: the ciphers index it directly.
constexpr crc32::Table kCrcTable = crc32::MakeTable();

}  // namespace cipher_tables
