#include "sfxstub/message.h"

namespace sfxstub {

std::string Join(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text.append(piece.data(), piece.size());
  return text;
}

std::string Decimal(uint64_t value, size_t width, char fill) {
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::string text(n < width ? width - n : 0, fill);
  while (n > 0) text += digits[--n];
  return text;
}

}  // namespace sfxstub
