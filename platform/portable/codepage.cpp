// ANSI (UTF-8 inside the plug-in on every system) and OEM (code page 437)
// conversion, and upper-casing. One table on every system, so that an
// archive names its entries alike wherever it was written.
#include <cstring>

#include "common/text.h"
#include "platform/platform.h"

namespace {

// Every string here ends in a NUL, which stops a UTF-8 sequence.
constexpr size_t kNulTerminated = 4;

size_t DecodeUtf8(const unsigned char* s, uint32_t* cp) { return text::DecodeUtf8(s, kNulTerminated, cp); }

using text::EncodeUtf8;

// Upper case of the letters whose UTF-8 form keeps its length.
uint32_t UpperCodePoint(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) return cp - 32;
  if (cp == 0xFF) return 0x178;
  if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 && cp != 0x17F) {
    // Latin Extended-A pairs: even upper, odd lower, shifted by one in 0x139-0x148 and 0x179-0x17E.
    bool shifted = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    bool lower = shifted ? (cp & 1) == 0 : (cp & 1) == 1;
    return lower ? cp - 1 : cp;
  }
  if (cp >= 0x3B1 && cp <= 0x3C9) return cp == 0x3C2 ? 0x3A3 : cp - 32;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 32;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 80;
  return cp;
}

}  // namespace

void AnsiToOem(const char* source, char* out, size_t size) {
  if (size == 0) return;
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  size_t o = 0;
  while (*s != '\0' && o + 1 < size) {
    uint32_t cp = 0;
    size_t length = DecodeUtf8(s, &cp);
    out[o++] = length == 0 ? '_' : text::Cp437FromCodePoint(cp);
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
    size_t length = EncodeUtf8(text::Cp437ToCodePoint(*s), encoded);
    if (o + length + 1 > size) break;
    memcpy(out + o, encoded, length);
    o += length;
  }
  out[o] = '\0';
}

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

// Where a byte of a name that is not UTF-8 stands among wide characters.
constexpr uint32_t kEscapedByte = 0xDC00;

void WideToAnsi(const wchar_t* source, char* out, size_t size) {
  if (size == 0) return;
  size_t o = 0;
  for (size_t i = 0; source[i] != 0; i++) {
    auto cp = static_cast<uint32_t>(source[i]);
    const auto next = static_cast<uint32_t>(source[i + 1]);
    if (cp >= 0xD800 && cp < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
      i++;
    } else if (cp >= kEscapedByte + 0x80 && cp < kEscapedByte + 0x100) {
      // A byte of a name that was not UTF-8, as AnsiToWide kept it.
      if (o + 2 > size) break;
      out[o++] = static_cast<char>(cp - kEscapedByte);
      continue;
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

namespace {

// ANSI is UTF-8 here. A file system name need not be: with escapeBytes each
// byte that is not part of a UTF-8 character becomes a lone low surrogate
// (U+DC80..U+DCFF), which WideToAnsi and the reading library turn back
// into that byte, so that such a name reaches the disk unchanged.
bool ToWide(const char* source, wchar_t* out, size_t size, bool escapeBytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  size_t o = 0;
  while (*s != '\0') {
    uint32_t cp = 0;
    size_t n = DecodeUtf8(s, &cp);
    if (n == 0 && escapeBytes && *s >= 0x80) {
      n = 1;
      cp = kEscapedByte + *s;
    }
    if (n == 0 || o + 1 >= size) return false;
    s += n;
    if constexpr (sizeof(wchar_t) == 2) {
      // UTF-16 wide characters: beyond the first plane, a surrogate pair.
      if (cp >= 0x10000) {
        if (o + 2 >= size) return false;
        cp -= 0x10000;
        out[o++] = static_cast<wchar_t>(0xD800 + (cp >> 10));
        out[o++] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        continue;
      }
    }
    out[o++] = static_cast<wchar_t>(cp);
  }
  if (size == 0) return false;
  out[o] = 0;
  return true;
}

}  // namespace

bool Utf8ToWide(const char* source, wchar_t* out, size_t size) { return ToWide(source, out, size, false); }

bool AnsiToWide(const char* source, wchar_t* out, size_t size) { return ToWide(source, out, size, true); }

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
    if (upper != cp && EncodeUtf8(upper, encoded) == length) memcpy(s, encoded, length);
    s += length;
  }
}
