// The program's entry on Windows, in place of the C runtime's: the wide
// command line split as the C runtime splits it, each argument in UTF-8.
#include <windows.h>

#include <memory>
#include <string>

#include "sfxstub/os.h"

namespace {

// The program name ends at the first space outside quotes, backslashes
// taken as they stand. In the arguments, 2n backslashes before a quote are n
// and the quote opens or closes a quoted part, 2n+1 are n and a quote; other
// backslashes stand as they are; "" inside quotes is one quote. Each
// argument ends with a zero in words.
int SplitCommandLine(const wchar_t* line, std::wstring* words) {
  bool quoted = false;
  for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); line++) {
    if (*line == L'"') quoted = !quoted;
    else *words += *line;
  }
  *words += L'\0';
  int count = 1;
  for (;;) {
    while (*line == L' ' || *line == L'\t') line++;
    if (*line == L'\0') return count;
    quoted = false;
    for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); line++) {
      size_t slashes = 0;
      while (line[slashes] == L'\\') slashes++;
      if (slashes > 0) {
        line += slashes;
        if (*line != L'"') {
          words->append(slashes, L'\\');
          line--;
          continue;
        }
        words->append(slashes / 2, L'\\');
        if (slashes % 2 == 1) {
          *words += L'"';
          continue;
        }
      }
      if (*line != L'"') {
        *words += *line;
      } else if (quoted && line[1] == L'"') {
        *words += L'"';
        line++;
      } else {
        quoted = !quoted;
      }
    }
    *words += L'\0';
    count++;
  }
}

// The linker's list of the static constructors (the reading library fills
// its tables in them): a count or -1, the constructors, a zero. Run last to
// first, as the C runtime runs them.
extern "C" void (*__CTOR_LIST__[])();

void RunConstructors() {
  size_t n = 0;
  while (__CTOR_LIST__[n + 1] != nullptr) n++;
  for (; n > 0; n--) __CTOR_LIST__[n]();
}

int Start() {
  RunConstructors();
  std::wstring words;
  const int count = SplitCommandLine(GetCommandLineW(), &words);
  // One conversion of every argument, zeros and all.
  const int size = WideCharToMultiByte(CP_UTF8, 0, words.data(), static_cast<int>(words.size()), nullptr, 0, nullptr, nullptr);
  std::unique_ptr<char[]> text(new char[static_cast<size_t>(size > 0 ? size : 1)]);
  if (size <= 0 || WideCharToMultiByte(CP_UTF8, 0, words.data(), static_cast<int>(words.size()), text.get(), size,
                                       nullptr, nullptr) != size)
    return sfxstub::RunProgram(0, nullptr);
  std::unique_ptr<char*[]> argv(new char*[static_cast<size_t>(count) + 1]);
  char* at = text.get();
  for (int i = 0; i < count; i++) {
    argv[i] = at;
    while (*at != '\0') at++;
    at++;
  }
  argv[count] = nullptr;
  return sfxstub::RunProgram(count, argv.get());
}

}  // namespace

// Named as the linker's entry; the system calls it with the stack only
// 4-byte aligned.
extern "C" __attribute__((force_align_arg_pointer, noreturn)) void StubEntry() {
  ExitProcess(static_cast<UINT>(Start()));
}
