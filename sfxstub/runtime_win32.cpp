// What the compiled code asks of the C++ runtime, which the Windows program
// does without: the heap through kernel32, and the library's few error
// paths, which would throw, end the program with a message instead.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace {

[[noreturn]] void Stop(const char* why) {
  DWORD done = 0;
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  WriteFile(err, "sfx: ", 5, &done, nullptr);
  WriteFile(err, why, static_cast<DWORD>(strlen(why)), &done, nullptr);
  WriteFile(err, "\r\n", 2, &done, nullptr);
  ExitProcess(7);
}

void* Allocate(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size); }

void* AllocateOrStop(size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) Stop("there is not enough memory");
  return p;
}

void Release(void* p) {
  if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

}  // namespace

// Not in every msvcrt.dll; the library's own copy comes with the runtime.
extern "C" size_t strnlen(const char* text, size_t most) {
  size_t n = 0;
  while (n < most && text[n] != '\0') n++;
  return n;
}

void* operator new(size_t size) { return AllocateOrStop(size); }
void* operator new[](size_t size) { return AllocateOrStop(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace std {
const nothrow_t nothrow{};
void __throw_bad_alloc() { Stop("there is not enough memory"); }
void __throw_bad_array_new_length() { Stop("there is not enough memory"); }
void __throw_length_error(const char* what) { Stop(what); }
void __throw_logic_error(const char* what) { Stop(what); }
void __throw_out_of_range_fmt(const char* what, ...) { Stop(what); }
}  // namespace std
