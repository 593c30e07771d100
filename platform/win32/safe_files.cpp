// Exclusive creation, temporary files beside their final place, and moving
// them there. A temporary file is remembered while it exists so that the end
// of the program by Ctrl-C, Ctrl-Break or a closing console deletes it.
#include "platform/win32/win32.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <string>

#include "platform/platform.h"
#include "platform/portable/temp_slot.h"
#include "platform/win32/wide_names.h"

namespace {

using temp_slot::kMaxTempFiles;

struct TempSlot {
  bool used;
  std::wstring path;
};
TempSlot slots[kMaxTempFiles];
int slotsInUse = 0;
CRITICAL_SECTION slotLock;
bool slotLockReady = false;
bool handlerInstalled = false;

void Lock() {
  if (!slotLockReady) {
    InitializeCriticalSection(&slotLock);
    slotLockReady = true;
  }
  EnterCriticalSection(&slotLock);
}
void Unlock() { LeaveCriticalSection(&slotLock); }

// Runs on a thread of its own when the console sends an event. A program that
// handles Ctrl-C itself (to cancel at the next block) keeps its files: the
// event ends the program only while SIGINT has its default handling.
BOOL WINAPI DeleteTempFilesOnEvent(DWORD event) {
  bool ends = event != CTRL_C_EVENT;
  if (!ends) {
    void (*previous)(int) = std::signal(SIGINT, SIG_DFL);
    std::signal(SIGINT, previous);
    ends = previous == SIG_DFL;
  }
  if (ends) {
    Lock();
    // Open files were created shareable for deletion: they go when the process closes them.
    for (TempSlot& slot : slots)
      if (slot.used) DeleteFileW(slot.path.c_str());
    Unlock();
  }
  return FALSE;  // the next handler (or the default ending) follows
}

void Remember(const std::wstring& path) {
  Lock();
  for (TempSlot& slot : slots) {
    if (slot.used) continue;
    slot.path = path;
    slot.used = true;
    slotsInUse++;
    break;
  }
  if (!handlerInstalled) handlerInstalled = SetConsoleCtrlHandler(DeleteTempFilesOnEvent, TRUE) != 0;
  Unlock();
}

void Forget(const std::wstring& path) {
  Lock();
  for (TempSlot& slot : slots) {
    if (slot.used && _wcsicmp(slot.path.c_str(), path.c_str()) == 0) {
      slot.used = false;
      slotsInUse--;
      break;
    }
  }
  Unlock();
}

void RandomSuffix(char out[temp_slot::kSuffixLength + 1], unsigned attempt) {
  static unsigned counter = 0;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const uint64_t seed = static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 20) ^
                        (static_cast<uint64_t>(++counter) * 0x9E3779B97F4A7C15ull) ^ attempt;
  temp_slot::MakeSuffix(seed, "abcdefghijklmnopqrstuvwxyz0123456789", out);  // case-blind names
}

}  // namespace

int IsSymbolicLink(const char* name) {
  std::wstring path;
  if (ToWidePath(name, &path) != 0) return 0;
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? 1 : 0;
}

int SyncFile(intptr_t handle) {
  if (handle == -1) return EBADF;
  return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) ? 0 : LastErrno();
}

intptr_t CreateTempFileBeside(const char* beside, char* tempName, size_t size, int* error) {
  char path[4 * MAX_PATH];
  if (beside == nullptr || !ToSystemPath(beside, path, sizeof path)) {
    *error = ENAMETOOLONG;
    return -1;
  }
  const temp_slot::Beside split = temp_slot::SplitBeside(path, '\\');
  if (slotsInUse == kMaxTempFiles) {
    *error = EMFILE;
    return -1;
  }
  for (unsigned attempt = 0; attempt < temp_slot::kAttempts; attempt++) {
    char suffix[temp_slot::kSuffixLength + 1];
    RandomSuffix(suffix, attempt);
    char candidate[4 * MAX_PATH];
    if (temp_slot::FormatCandidate(path, split, suffix, candidate, sizeof candidate) < 0 ||
        !ToHostPath(candidate, tempName, size)) {
      *error = ENAMETOOLONG;
      return -1;
    }
    std::wstring wide;
    if (int e = ToWidePath(candidate, &wide); e != 0) {
      *error = e;
      return -1;
    }
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      int e = LastErrno();
      if (e == EEXIST) continue;
      *error = e;
      return -1;
    }
    Remember(wide);
    return reinterpret_cast<intptr_t>(h);
  }
  *error = EEXIST;
  return -1;
}

int PublishNewFile(const char* tempName, const char* name) {
  std::wstring from;
  std::wstring to;
  if (int error = ToWidePath(tempName, &from); error != 0) return error;
  if (int error = ToWidePath(name, &to); error != 0) return error;
  // Without MOVEFILE_REPLACE_EXISTING the move happens only when the name is free.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return LastErrno();
  Forget(from);
  return 0;
}

int ReplaceWithFile(const char* tempName, const char* name) {
  std::wstring from;
  std::wstring to;
  if (int error = ToWidePath(tempName, &from); error != 0) return error;
  if (int error = ToWidePath(name, &to); error != 0) return error;
  // The system moves nothing over a read-only file: its attribute is taken
  // off for the move (the new file carries its own) and put back on failure.
  const DWORD old = GetFileAttributesW(to.c_str());
  const bool readOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0;
  const DWORD writable = old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (readOnly) SetFileAttributesW(to.c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const int error = LastErrno();
    if (readOnly) SetFileAttributesW(to.c_str(), old);
    return error;
  }
  Forget(from);
  return 0;
}

void DiscardLeftoverTempFiles(const char* beside) {
  char path[4 * MAX_PATH];
  if (beside == nullptr || !ToSystemPath(beside, path, sizeof path)) return;
  const temp_slot::Beside split = temp_slot::SplitBeside(path, '\\');
  const std::string directory(path, split.directoryLength);
  const std::string base(path + split.directoryLength, split.baseLength);
  std::wstring pattern;
  if (ToWidePath((directory + base + ".*.tmp").c_str(), &pattern) != 0) return;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    const std::string name = NarrowToUtf8(found.cFileName);
    if (!temp_slot::IsTempNameOf(name.c_str(), base.c_str(), base.size(), true)) continue;  // names compare without case
    std::wstring full;
    if (ToWidePath((directory + name).c_str(), &full) == 0) DeleteFileW(full.c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void DiscardTempFile(const char* tempName) {
  std::wstring path;
  if (ToWidePath(tempName, &path) != 0) return;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file is never deleted
  DeleteFileW(path.c_str());
  Forget(path);
}

void DiscardEveryTempFile() {
  Lock();
  for (TempSlot& slot : slots) {
    if (!slot.used) continue;
    DeleteFileW(slot.path.c_str());
    slot.used = false;
    slotsInUse--;
  }
  Unlock();
}
