// What the input walker asks: the kind and identity of a name, a
// directory's names, and why a file cannot be read.
#include "platform/win32/win32.h"

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_names.h"

// Kind and size come from the attribute query, device and inode from an open handle. On an error
// the kind stays missing; a link that is not followed returns before the open, its identity and
// size zero.
int InspectNode(const char* name, bool followLinks, NodeInfo* out) {
  *out = NodeInfo{NodeKind::missing, 0, 0, 0, ""};
  std::wstring path;
  if (int error = ToWidePath(name, &path); error != 0) return error;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return LastErrno();
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !followLinks) {
    out->kind = NodeKind::link;
    return 0;
  }
  // The volume and file index tell one directory from another, as device and inode do.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A failed open is no error for the caller: the kind is still given, but device and inode stay 0
  // and then identify nothing.
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
      out->device = info.dwVolumeSerialNumber;
      out->inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    }
    CloseHandle(h);
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    out->kind = NodeKind::directory;
  } else {
    out->kind = NodeKind::file;
    out->size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  }
  return 0;
}

int ListDirectoryNames(const char* directory, void (*each)(void* user, const char* name), void* user) {
  std::wstring path;
  if (int error = ToWidePath(directory, &path); error != 0) return error;
  std::wstring pattern = path;
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    int error = LastErrno();
    // An empty drive root has not even a dot entry, so the search itself fails; if the directory
    // exists, that means an empty list and no error.
    return error == ENOENT && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ? 0 : error;
  }
  int error = 0;
  do {
    if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
    // The name comes without its directory and lives in a temporary string: the callback must copy
    // what it wants to keep.
    each(user, NarrowToUtf8(data.cFileName).c_str());
  } while (FindNextFileW(search, &data));
  // Must be asked before FindClose, which may change the last error. Names handed over before a
  // failure are not taken back.
  if (GetLastError() != ERROR_NO_MORE_FILES) error = LastErrno();
  FindClose(search);
  return error;
}

int ProbeReadable(const char* name) {
  std::wstring path;
  if (int error = ToWidePath(name, &path); error != 0) return error;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrno();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrno();
  // The bytes are not looked at: reading to the end brings out an error or a locked range in the
  // middle of the file. Static storage keeps the 64 KB off the stack.
  static char buffer[65536];
  int error = 0;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
      error = LastErrno();
      break;
    }
    if (n == 0) break;
  }
  CloseHandle(h);
  return error;
}

// Only opens the file, so a later read can still fail. A directory gives 0, as it cannot be opened
// without backup semantics.
int MayReadFile(const char* name) {
  std::wstring path;
  if (ToWidePath(name, &path) != 0) return 0;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(h);
  return 1;
}

const char* ErrorText(int code) { return strerror(code); }

int QueryFreeSpace(const char* path, uint64_t* bytes) {
  char system[MAX_PATH];
  if (path == nullptr || !ToSystemPath(path, system, sizeof system)) return ENAMETOOLONG;
  // The directory of a file: the call takes directories only.
  DWORD attributes = GetFileAttributesA(system);
  // A name that does not exist yet counts as a file: C:\out\new.rar is cut to C:\out\. The kept
  // backslash matters for C:\new.rar, as C: alone would mean the drive's current directory.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    char* slash = strrchr(system, '\\');
    if (slash != nullptr) slash[1] = '\0';
    else memcpy(system, ".\\", 3);
  }
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExA(system, &available, nullptr, nullptr)) return LastErrno();
  *bytes = available.QuadPart;
  return 0;
}

uint64_t FileSizeLimit() { return UINT64_MAX; }
