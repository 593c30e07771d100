// Constants of the archive format's ciphers.
#pragma once
#include <array>
#include <cstdint>

namespace cipher_tables {

constexpr uint32_t kInitialBlockKeys[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
constexpr uint16_t kStreamStep = 0x1234;

// Whether kInitialSubst below is the format's published table. Only its first
// sixteen entries are confirmed; with the rest, no other reader deciphers what
// the block cipher writes, so the writer refuses RAR 2.0 encryption instead of
// producing archives that open nowhere else. Turn this on with the confirmed
// table, together with the tests named DISABLED_*Encrypted* / *Encipher*.
constexpr bool kSubstTableConfirmed = false;

// Initial substitution table of the RAR 2.0 block cipher.
constexpr uint8_t kInitialSubst[256] = {
    215,  19, 149,  35,  73, 197, 192, 205, 249,  28,  16, 119,  48, 221,   2,  42,
    232,   1, 177, 233,  14,  88, 219,  25, 223, 195, 244,  90,  87, 239, 153, 137,
    255, 199, 147,  70,  92,  66, 246,  13, 216,  40,  62,  29, 217, 230,  86,   6,
     71,  24, 171, 196, 101, 113, 218, 123,  93,  91, 163, 178, 202,  67,  44, 235,
    107, 250,  75, 234,  49, 167, 125, 211,  83, 114, 155, 190, 145,  54,  30,   9,
     10, 227, 222,   8, 104,  34, 159,  53,  38,  72,   0, 209, 162, 166, 165, 193,
     80, 181, 135, 254, 175, 103, 194, 174,  57, 131, 188, 241,   5, 109, 229,  97,
     59, 132,  79, 180, 206,  36,  18, 161,  89,  47,  26,  45, 142, 242, 169, 111,
     77, 245, 156,  50, 129, 228,  63, 106, 224, 186,  15, 100, 240, 117,   4, 105,
    158, 118,  37,  20, 126, 182, 112,  39, 140, 179, 124, 133, 231, 237, 251, 248,
    170, 110, 200,  31,  52, 128,  51,  78,  76, 164,  99,  94, 225, 203, 176, 189,
     17,  81, 134, 184,  64,  84,   3, 185, 136,  12,  68, 122,  61,  60, 238,  43,
     22, 212,  46, 130, 102,  74, 115, 143,  96, 150, 127, 220,  32, 138, 154, 172,
     55,  27,  21, 191, 148, 120,  65, 160, 214, 157, 252, 183, 146, 236, 144,  95,
    247,  23, 187, 152, 204,   7,  11, 108,  85, 139, 141, 253, 121, 201, 198,  33,
    116, 208, 243,  41,  69, 226, 168,  56, 210,  58, 207,  82,  98, 151, 173, 213,
};

constexpr bool IsPermutation(const uint8_t (&table)[256]) {
  bool seen[256] = {};
  for (uint8_t v : table) {
    if (seen[v]) return false;
    seen[v] = true;
  }
  return true;
}
static_assert(IsPermutation(kInitialSubst));

// The CRC-32 table (reflected polynomial 0xEDB88320): the ciphers index it directly.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace cipher_tables
