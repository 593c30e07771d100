// The trailer of a self-extracting program head: three blocks of settings at
// the end of the head, followed by 28 bytes that no checksum covers, then the
// archive. The plug-in completes the trailer (entry count, image size,
// checksum, version mark) and scrambles it; the self-extracting library writes
// it and rewrites it for a volume set; the stub reads and checks it. All three
// build from this header, so its constants are the trailer format.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/little_endian.h"

namespace sfx_trailer {

// ---- Layout of the head's end

inline constexpr int32_t kFirstBlockSize = 3556;
inline constexpr int32_t kSecondBlockSize = 1599;
inline constexpr int32_t kThirdBlockSize = 1812;
inline constexpr int32_t kBlocksSize = kFirstBlockSize + kSecondBlockSize + kThirdBlockSize;  // 6967
inline constexpr int32_t kFirstBlockAt = 0;  // offsets inside the three blocks taken together
inline constexpr int32_t kSecondBlockAt = kFirstBlockSize;
inline constexpr int32_t kThirdBlockAt = kFirstBlockSize + kSecondBlockSize;
// Bytes between the blocks' end and the archive's marker.
inline constexpr int32_t kTrailerOffset = 28;
// The blocks start this far in front of the archive's marker.
inline constexpr int32_t kBlocksBeforeArchive = kBlocksSize + kTrailerOffset;  // 6995

// ---- Values the plug-in writes into the second block

// The four byte positions of one 32-bit value in the second block, most
// significant byte first.
struct ValuePositions {
  int16_t at[4];
};
inline constexpr ValuePositions kEntryCountAt{{1203, 44, 777, 1596}};
inline constexpr ValuePositions kImageSizeAt{{388, 1111, 59, 1597}};
inline constexpr ValuePositions kChecksumAt{{905, 1460, 230, 1598}};
inline constexpr ValuePositions kVersionMarkAt{{12, 640, 1333, 1550}};
// The version mark's characters, in the order of its positions.
inline constexpr char kVersionMark[4] = {'R', 'F', 'X', '1'};
inline constexpr uint32_t kVersionMarkValue = uint32_t{'R'} << 24 | uint32_t{'F'} << 16 |
                                              uint32_t{'X'} << 8 | uint32_t{'1'};
// Where the library's own value lives in the second block: the number of
// volumes of the set (0 or 1: a single file), little-endian.
inline constexpr int32_t kVolumeCountAt = 0;

inline constexpr uint32_t kChecksumStart = 0x5EC7A1F3u;

// ---- Key tables

inline constexpr uint8_t kKeyAStart[32] = {0x3A, 0x91, 0x5C, 0xE7, 0x08, 0xB2, 0x6D, 0xF4,
                                           0x17, 0xC9, 0x42, 0x8E, 0xD0, 0x25, 0x7B, 0xA6,
                                           0x63, 0x1F, 0xEA, 0x94, 0x4D, 0x38, 0xBF, 0x02,
                                           0x86, 0x71, 0xDC, 0x29, 0x5A, 0xE3, 0x0C, 0xB5};
inline constexpr uint8_t kKeyBStart[32] = {0xC4, 0x0B, 0x7E, 0x53, 0xA9, 0x36, 0xF1, 0x8D,
                                           0x22, 0xDF, 0x64, 0x1A, 0xB7, 0x4C, 0x98, 0xE5,
                                           0x0F, 0x73, 0xAC, 0x31, 0xCE, 0x57, 0x8A, 0x16,
                                           0xFB, 0x40, 0x6E, 0xD3, 0x27, 0x9C, 0x05, 0xB8};

struct KeyTables {
  uint8_t a[32];
  uint8_t b[32];
};

// The tables the blocks are scrambled with: each entry of A, from the last
// to the first, mixed with the mirrored entry of B, which then takes A's new
// value in.
constexpr KeyTables PrepareKeyTables() {
  KeyTables t{};
  for (int i = 0; i < 32; i++) {
    t.a[i] = kKeyAStart[i];
    t.b[i] = kKeyBStart[i];
  }
  for (int i = 31; i >= 0; i--) {
    const int k = 31 - i;
    t.a[i] = static_cast<uint8_t>(t.a[i] ^ t.b[k]);
    t.b[k] = static_cast<uint8_t>(t.b[k] + t.a[i]);
  }
  return t;
}

// One block, written in reverse order: byte j of the output comes from byte
// n - 1 - j of the input.
inline void Scramble(const KeyTables& keys, uint8_t* out, const uint8_t* in, size_t n) {
  for (size_t j = 0; j < n; j++) {
    const size_t i = n - 1 - j;
    uint8_t t = static_cast<uint8_t>(in[i] ^ (i & 0xFF));
    t = static_cast<uint8_t>(t ^ keys.a[j % 32]);
    out[j] = static_cast<uint8_t>(t - keys.b[j % 32]);
  }
}

inline void Unscramble(const KeyTables& keys, uint8_t* out, const uint8_t* in, size_t n) {
  for (size_t j = 0; j < n; j++) {
    const size_t i = n - 1 - j;
    uint8_t t = static_cast<uint8_t>(in[j] + keys.b[j % 32]);
    t = static_cast<uint8_t>(t ^ keys.a[j % 32]);
    out[i] = static_cast<uint8_t>(t ^ (i & 0xFF));
  }
}

// ---- Checksum

// Folds bytes into the running checksum: each group of four bytes as a
// little-endian word XORed in; 1 to 3 bytes left at the end form one more
// word, padded with zero bytes. Every byte counts, so any change of one byte
// changes the result; folding a region in pieces whose sizes are multiples
// of 4 gives the same value as folding it at once.
inline uint32_t Fold(const uint8_t* data, size_t n, uint32_t c) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    c ^= le::Load32(data + i);
  uint32_t tail = 0;
  for (size_t k = 0; k < 3 && i + k < n; k++) tail |= uint32_t{data[i + k]} << (8 * k);
  return c ^ tail;
}

// ---- Values in the second block

inline void PutValue(uint8_t* second, const ValuePositions& p, uint32_t value) {
  for (int k = 0; k < 4; k++) second[p.at[k]] = static_cast<uint8_t>(value >> (24 - 8 * k));
}

inline uint32_t GetValue(const uint8_t* second, const ValuePositions& p) {
  uint32_t value = 0;
  for (int k = 0; k < 4; k++) value = value << 8 | second[p.at[k]];
  return value;
}

// ---- The library's settings in the blocks as it writes them (plain form)

// First block: the mark of a head, then the stub's settings.
inline constexpr char kHeadMagic[8] = {'r', 'a', 'r', 'f', 'm', 't', 'S', 'X'};
inline constexpr int32_t kLayoutVersionAt = 8;     // 32-bit little-endian, kLayoutVersion
inline constexpr uint32_t kLayoutVersion = 1;
inline constexpr int32_t kKindAt = 12;             // the settings' kind
inline constexpr int32_t kLevelAt = 16;            // the settings' level
inline constexpr int32_t kOverwriteAt = 20;        // 0 keep existing files, 1 replace, 2 ask
inline constexpr int32_t kDestinationAt = 24;      // default destination directory
inline constexpr int32_t kDestinationSize = 260;   // zero-terminated
// Third block: a title line shown before the work starts.
inline constexpr int32_t kTitleAt = 0;
inline constexpr int32_t kTitleSize = 256;         // zero-terminated

// The 28 bytes after the blocks: an identification for people and tools.
inline constexpr char kTailText[16] = {'r', 'a', 'r', 'f', 'm', 't', ' ', 's',
                                       'f', 'x', ' ', 'h', 'e', 'a', 'd', '\0'};

// The trailer is completed (and the stub checks it) for these settings.
constexpr bool TrailerWanted(int32_t kind, int32_t level) { return level >= 2 && kind != 0 && kind != 1; }

}  // namespace sfx_trailer
