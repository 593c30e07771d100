// The program's messages, built out of line: one call for each message
// rather than the string code of each concatenation at every place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace sfxstub {

std::string Join(std::initializer_list<std::string_view> pieces);
// The decimal digits of value, at least width of them, padded with fill.
std::string Decimal(uint64_t value, size_t width = 0, char fill = ' ');

}  // namespace sfxstub
