#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "unrar/text.h"

namespace {

// The one UTF-8 decoder of names, shared by the plug-in and the reading library.
TEST(Utf8Decoder, TakesWellFormedCharactersAndRefusesTheRest) {
  struct Case {
    const char* bytes;
    size_t length;    // of the first character; 0 when malformed
    uint32_t value;
  };
  const Case cases[] = {
      {"A", 1, 'A'},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\x80", 0, 0},                  // a continuation byte alone
      {"\xC3" "A", 0, 0},              // a continuation byte missing
      {"\xE2\x82", 0, 0},              // cut off by the end of the name
      {"\xC0\xAF", 0, 0},              // overlong '/'
      {"\xE0\x80\xAF", 0, 0},          // overlong '/', three bytes
      {"\xF0\x82\x82\xAC", 0, 0},      // overlong U+20AC
      {"\xED\xA0\x80", 0, 0},          // a surrogate
      {"\xED\xBF\xBF", 0, 0},          // the last surrogate
      {"\xF4\x90\x80\x80", 0, 0},      // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0, 0},  // a five-byte form
  };
  for (const Case& c : cases) {
    const std::string s = c.bytes;
    uint32_t value = 0;
    const size_t n = text::DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), &value);
    EXPECT_EQ(n, c.length) << testing::PrintToString(s);
    if (n != 0) {
      EXPECT_EQ(value, c.value) << testing::PrintToString(s);
    }
  }
}

TEST(Utf8Decoder, ReadingLibraryTakesAMalformedByteAsLatin1) {
  EXPECT_EQ(unrar::Utf8ToWide("a\xC0\xAF" "b"), L"a\u00C0\u00AF" "b");
  EXPECT_EQ(unrar::Utf8ToWide("\xED\xA0\x80"), L"\u00ED\u00A0\u0080");
  EXPECT_EQ(unrar::Utf8ToWide("caf\xC3\xA9"), L"caf\u00E9");
  EXPECT_EQ(unrar::WideToUtf8(L"x\u00E9"), "x\xC3\xA9");
}

}  // namespace
