#include "unrar/text.h"

#include <cstdint>

#include "common/text.h"

namespace unrar {
namespace {

void AppendUtf8(std::string& out, uint32_t c) {
  char encoded[4];
  out.append(encoded, text::EncodeUtf8(c, encoded));
}

void AppendWide(std::wstring& out, uint32_t c) {
  if (sizeof(wchar_t) == 2 && c > 0xFFFF) {
    // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
    c -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(c));
  }
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    const size_t n = text::DecodeUtf8(s + i, text.size() - i, &c);
    // A byte that does not begin a whole UTF-8 character is taken as the
    // Latin-1 character of its value, the usual encoding of older Unix names.
    AppendWide(out, n == 0 ? uint32_t{s[i]} : c);
    // Stepping one byte after a failed decode keeps the loop moving and lets the next byte start a
    // character.
    i += n == 0 ? 1 : n;
  }
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      const auto low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i++;
      }
    }
    // U+DC80..U+DCFF alone: a byte of a file system name that is not UTF-8,
    // which the caller kept that way; it goes back to the system as it was.
    if (c >= 0xDC80 && c <= 0xDCFF) {
      out.push_back(static_cast<char>(c - 0xDC00));
      continue;
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = '_';  // no lone surrogate in UTF-8
    AppendUtf8(out, c);
  }
  return out;
}

std::wstring OemToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  // The uint8_t cast matters where char is signed: 0x80 would otherwise reach the table as a
  // negative number.
  for (const char ch : text) out.push_back(static_cast<wchar_t>(text::Cp437ToCodePoint(static_cast<uint8_t>(ch))));
  return out;
}

std::string OemToUtf8(const std::string& text) {
  std::string out;
  for (const char ch : text) AppendUtf8(out, text::Cp437ToCodePoint(static_cast<uint8_t>(ch)));
  return out;
}

std::string WideToOem(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (const wchar_t ch : text) out += text::Cp437FromCodePoint(static_cast<uint32_t>(ch));
  return out;
}

}  // namespace unrar
