// Block facts of RAR 1.5-2.x archives that every product writes or reads:
// the marker, the block types, the main header and the dictionary field of a
// file header's flags. Header-only, shared by the plug-in, the reading
// library and the self-extracting library. (The reading library compares the
// marker byte by byte instead of storing it: a program built from it must
// not look like an archive itself.)
#pragma once
#include <cstdint>

namespace rar_block {

inline constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// How far into a file a program stub in front of the archive is searched.
inline constexpr uint32_t kStubSearchLimit = 0x100000;

inline constexpr uint8_t kMarkerType = 0x72;
inline constexpr uint8_t kMainType = 0x73;
inline constexpr uint8_t kFileType = 0x74;
inline constexpr uint8_t kEndType = 0x7B;

inline constexpr uint16_t kMainVolume = 0x0001;
inline constexpr uint16_t kMainSolid = 0x0008;
inline constexpr uint16_t kMainLocked = 0x0004;  // the archive must not be changed
inline constexpr uint16_t kMainAuthenticity = 0x0020;  // authenticity data is present (RAR 2.9-4.x)
inline constexpr uint16_t kMainRecovery = 0x0040;  // a recovery record is present
// The main header as RAR 1.5-2.x writes it: seven common bytes and six reserved.
inline constexpr uint8_t kMainHeaderSize = 13;

// Bits 5..7 of a file header's flags: the dictionary, 64 KB << n for n = 0..6;
// all three set marks a directory.
inline constexpr uint16_t kDictionaryField = 0x00E0;
inline constexpr unsigned kDictionaryShift = 5;

inline constexpr bool IsDirectoryField(uint16_t flags) { return (flags & kDictionaryField) == kDictionaryField; }

// The dictionary the field names, in KB; 0 for a directory.
inline constexpr uint32_t DictionaryKbOfField(uint16_t flags) {
  const unsigned n = (flags & kDictionaryField) >> kDictionaryShift;
  return n == 7 ? 0 : 64u << n;
}

// The field of a dictionary of kb KB (64 << n, n = 0..6); 0 (64 KB) for any other size.
inline constexpr uint16_t DictionaryField(uint32_t kb) {
  for (unsigned n = 0; n < 7; n++)
    if (kb == 64u << n) return static_cast<uint16_t>(n << kDictionaryShift);
  return 0;
}

static_assert(DictionaryField(1024) == 0x0080 && DictionaryKbOfField(0x0080) == 1024);
static_assert(DictionaryKbOfField(DictionaryField(4096)) == 4096 && IsDirectoryField(0x00E0));

}  // namespace rar_block
