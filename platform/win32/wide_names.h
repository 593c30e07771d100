// Names inside are UTF-8 in the host's form; the system is asked only
// through its wide calls. These turn one into the other.
#pragma once
#include <string>

// The system's wide name for a UTF-8 name: separators become backslashes,
// and a name whose full form is too long for the plain calls, or that has a
// component ending in a dot or a space (which the plain calls strip) or a
// device name ("CON", "aux.txt", which they open as the device), takes the
// \\?\ form, which the system passes on unchanged. 0, EINVAL for a null
// or malformed name.
int ToWidePath(const char* name, std::wstring* out);
// UTF-8 and UTF-16 text both ways, nothing else changed. False on malformed input.
bool WidenUtf8(const char* text, std::wstring* out);
std::string NarrowToUtf8(const wchar_t* text);
// Copies text into a fixed field, cut at a character boundary to fit.
void CopyUtf8Field(const std::string& text, char* field, size_t size);
