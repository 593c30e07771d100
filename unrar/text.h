// Name conversions: UTF-8, the OEM code page 437 of names from DOS and
// Windows hosts, and wide strings.
#pragma once
#include <string>

namespace unrar {

// A byte that does not begin a whole UTF-8 character is taken as Latin-1.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring OemToWide(const std::string& text);
std::string OemToUtf8(const std::string& text);
// Characters code page 437 cannot hold become '_'.
std::string WideToOem(const std::wstring& text);

}  // namespace unrar
