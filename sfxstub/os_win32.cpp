// Win32 implementation of os.h.
#include <io.h>
#include <windows.h>

#include "sfxstub/os.h"
#include "unrar/os_file.h"

namespace sfxstub {

std::string OwnProgramFile() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  const int m = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m > 0 ? m : 0), '\0');
  if (m > 0) WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), out.data(), m, nullptr, nullptr);
  return out;  // UTF-8, as the reading library's file layer takes names
}

bool InputIsTerminal() { return _isatty(0) != 0; }

bool ChangeDirectory(const std::string& directory) {
  return SetCurrentDirectoryA(unrar::OsUtf8ToNarrow(directory).c_str()) != 0;
}

}  // namespace sfxstub
