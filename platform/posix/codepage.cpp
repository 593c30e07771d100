// ANSI (UTF-8) and OEM (code page 437) conversion, and upper-casing.
#include <array>
#include <cstring>

#include "platform/platform.h"

namespace {

// Code page 437, bytes 0x80-0xFF, as Unicode code points.
constexpr std::array<uint16_t, 128> kOemHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Decodes one UTF-8 character; returns its length, 0 when malformed.
size_t DecodeUtf8(const unsigned char* s, uint32_t* cp) {
  if (s[0] < 0x80) {
    *cp = s[0];
    return 1;
  }
  size_t length = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC0 ? 2 : 0;
  if (length == 0 || s[0] >= 0xF8) return 0;
  // The mask keeps the payload of the lead byte: 5, 4 or 3 bits for lengths 2, 3 and 4. E2 82 AC
  // gives 2, then 0x82, then 0x20AC.
  uint32_t value = s[0] & (0x7F >> length);
  for (size_t i = 1; i < length; i++) {
    // A NUL is no continuation byte, so a character cut short by the end of the text stops here,
    // before anything past the terminator is read.
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (s[i] & 0x3F);
  }
  static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms fall below the smallest value for their length: C0 80 decodes to 0, under 0x80.
  // Surrogates and values past 0x10FFFF count as malformed too.
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return length;
}

// Writes one to four bytes without a terminator and returns how many; out needs room for four. The
// code point is not checked here, so that is up to the caller.
size_t EncodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | cp >> 18);
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

char OemFromCodePoint(uint32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  // Searches the table backwards, from character to byte: U+00E9 stands at index 2 and becomes
  // 0x82. A character the page lacks becomes an underscore.
  for (size_t i = 0; i < kOemHigh.size(); i++)
    if (kOemHigh[i] == cp) return static_cast<char>(0x80 + i);
  return '_';
}

// Upper case of the letters whose UTF-8 form keeps its length.
uint32_t UpperCodePoint(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  // 0xF7 is the division sign, which has no case.
  if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) return cp - 32;
  if (cp == 0xFF) return 0x178;
  if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 && cp != 0x17F) {
    // Latin Extended-A pairs: even upper, odd lower, shifted by one in 0x139-0x148 and 0x179-0x17E.
    bool shifted = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    // 0x13A lies in a shifted range and is even, so it is lower and becomes 0x139; 0x101 is odd
    // and becomes 0x100.
    bool lower = shifted ? (cp & 1) == 0 : (cp & 1) == 1;
    return lower ? cp - 1 : cp;
  }
  // Final sigma 0x3C2 shares the capital 0x3A3 with 0x3C3; subtracting 32 would give 0x3A2, which
  // is no letter.
  if (cp >= 0x3B1 && cp <= 0x3C9) return cp == 0x3C2 ? 0x3A3 : cp - 32;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 32;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 80;
  return cp;
}

}  // namespace

// Each character, or each malformed byte, yields one OEM byte, so the result is never longer than
// the source. It is cut to size - 1 bytes and terminated; size 0 writes nothing.
void AnsiToOem(const char* source, char* out, size_t size) {
  if (size == 0) return;
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  size_t o = 0;
  while (*s != '\0' && o + 1 < size) {
    uint32_t cp = 0;
    size_t length = DecodeUtf8(s, &cp);
    out[o++] = length == 0 ? '_' : OemFromCodePoint(cp);
    s += length == 0 ? 1 : length;
  }
  out[o] = '\0';
}

void OemToAnsi(const char* source, char* out, size_t size) {
  if (size == 0) return;
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  size_t o = 0;
  for (; *s != '\0'; s++) {
    char encoded[4];
    size_t length = EncodeUtf8(*s < 0x80 ? *s : kOemHigh[*s - 0x80], encoded);
    // The terminator is counted in, so a cut falls between characters, never inside one: byte 0xB0
    // becomes U+2591, three bytes, and needs four left.
    if (o + length + 1 > size) break;
    memcpy(out + o, encoded, length);
    o += length;
  }
  out[o] = '\0';
}

// Writes no terminator: the number of units goes to length, set only on success. Malformed input
// or too small a buffer returns false, with out perhaps partly written.
bool AnsiToUtf16(const char* source, uint16_t* out, size_t size, size_t* length) {
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  size_t o = 0;
  while (*s != '\0') {
    uint32_t cp = 0;
    size_t n = DecodeUtf8(s, &cp);
    if (n == 0) return false;
    s += n;
    if (cp >= 0x10000) {
      if (o + 2 > size) return false;
      cp -= 0x10000;
      // For U+1F600 the rest is 0xF600: its upper bits give 0xD83D, its lower ten 0xDE00.
      out[o++] = static_cast<uint16_t>(0xD800 + (cp >> 10));
      out[o++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      if (o + 1 > size) return false;
      out[o++] = static_cast<uint16_t>(cp);
    }
  }
  *length = o;
  return true;
}

void WideToAnsi(const wchar_t* source, char* out, size_t size) {
  if (size == 0) return;
  size_t o = 0;
  for (size_t i = 0; source[i] != 0; i++) {
    auto cp = static_cast<uint32_t>(source[i]);
    const auto next = static_cast<uint32_t>(source[i + 1]);
    // Reading source[i + 1] stays within the text, since source[i] is not the terminator.
    if (cp >= 0xD800 && cp < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
      i++;
    } else if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
      cp = '_';
    }
    char encoded[4];
    size_t length = EncodeUtf8(cp, encoded);
    if (o + length + 1 > size) break;
    memcpy(out + o, encoded, length);
    o += length;
  }
  out[o] = '\0';
}

// ANSI is UTF-8 here.
bool Utf8ToWide(const char* source, wchar_t* out, size_t size) { return AnsiToWide(source, out, size); }

// Refuses where WideToAnsi cuts: after false, out may hold the start of the text without a
// terminator.
bool AnsiToWide(const char* source, wchar_t* out, size_t size) {
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  size_t o = 0;
  while (*s != '\0') {
    uint32_t cp = 0;
    size_t n = DecodeUtf8(s, &cp);
    if (n == 0 || o + 1 >= size) return false;
    out[o++] = static_cast<wchar_t>(cp);
    s += n;
  }
  if (size == 0) return false;
  out[o] = 0;
  return true;
}

void AnsiUpper(char* text) {
  auto* s = reinterpret_cast<unsigned char*>(text);
  while (*s != '\0') {
    uint32_t cp = 0;
    size_t length = DecodeUtf8(s, &cp);
    if (length == 0) {
      s++;
      continue;
    }
    uint32_t upper = UpperCodePoint(cp);
    char encoded[4];
    // The text is changed in place, so a capital is written only when it takes exactly as many
    // bytes as the letter it replaces.
    if (upper != cp && EncodeUtf8(upper, encoded) == length) memcpy(s, encoded, length);
    s += length;
  }
}
