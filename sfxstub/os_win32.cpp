// Win32 implementation of os.h, on kernel32 alone.
#include <windows.h>

#include <cstring>

#include "sfxstub/os.h"
#include "unrar/os_file.h"

namespace sfxstub {

std::string OwnProgramFile() {
  // A name past MAX_PATH is found too: the system's limit for it.
  static wchar_t path[32768];
  const DWORD n = GetModuleFileNameW(nullptr, path, 32768);
  // A result equal to the buffer size means the name was cut short, so it is refused like a
  // failure.
  if (n == 0 || n >= 32768) return std::string();
  // The first call only measures. Since n leaves out the terminator, m does too, and out holds
  // exactly the name.
  const int m = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m > 0 ? m : 0), '\0');
  if (m > 0) WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), out.data(), m, nullptr, nullptr);
  return out;  // UTF-8, as the reading library's file layer takes names
}

bool InputIsTerminal() {
  DWORD mode = 0;
  // The call succeeds only on a console handle, so input redirected from a file or pipe answers
  // false.
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool ChangeDirectory(const std::string& directory) {
  // Length -1 makes the count include the terminator: "ab" gives 3 and an empty name 1, so 0 can
  // only mean a failed conversion.
  const int n = MultiByteToWideChar(CP_UTF8, 0, directory.c_str(), -1, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, directory.c_str(), -1, wide.data(), n);
  return SetCurrentDirectoryW(wide.c_str()) != 0;
}

bool AskHidden(const char* prompt, std::string* answer) {
  // CONIN$ names the console itself, so the question reaches the user even when standard input is
  // redirected.
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode) != 0;
  // Only echo is cleared. The saved mode must be put back on the way out, because it belongs to
  // the console and would outlast this handle.
  if (console) SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  DWORD done = 0;
  if (out != INVALID_HANDLE_VALUE) WriteFile(out, prompt, static_cast<DWORD>(strlen(prompt)), &done, nullptr);
  answer->clear();
  bool got = false;
  char c;
  while (ReadFile(in, &c, 1, &done, nullptr) && done == 1) {
    got = true;
    if (c == '\r' || c == '\n') break;
    answer->push_back(c);
  }
  if (console) SetConsoleMode(in, mode);
  if (out != INVALID_HANDLE_VALUE) {
    WriteFile(out, "\r\n", 2, &done, nullptr);
    CloseHandle(out);
  }
  CloseHandle(in);
  // An answer read without the console's mode being known is reported as failure, though answer
  // has been filled.
  return got && console;
}

// A console takes wide characters and shows every name whatever its code
// page; a file or pipe gets the UTF-8 bytes, with the system's line ends.
void WriteText(Stream stream, const std::string& text) {
  HANDLE out = GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  // A process without a console or redirection may have no such handle; the text is then dropped.
  if (out == nullptr || out == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0, done = 0;
  if (GetConsoleMode(out, &mode)) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // If the conversion fails, control falls through to the byte path below.
    if (n > 0) {
      std::wstring wide(static_cast<size_t>(n), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
      WriteConsoleW(out, wide.data(), static_cast<DWORD>(n), &done, nullptr);
      return;
    }
  }
  std::string bytes;
  for (char c : text) {
    // "a\nb" goes out as four bytes, with \r put before the \n.
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  size_t at = 0;
  // A write may take fewer bytes than offered, so the rest is sent from at. A write that takes
  // none ends the loop, which would otherwise spin.
  while (at < bytes.size() && WriteFile(out, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &done, nullptr) &&
         done > 0)
    at += done;
}

bool ReadLine(std::string* line) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  line->clear();
  char c;
  DWORD done = 0;
  bool got = false;
  while (ReadFile(in, &c, 1, &done, nullptr) && done == 1) {
    // Set before the newline test, so an empty line returns true with line empty; false means that
    // input ended or failed before any byte.
    got = true;
    if (c == '\n') break;
    if (c != '\r') line->push_back(c);
  }
  return got;
}

}  // namespace sfxstub
