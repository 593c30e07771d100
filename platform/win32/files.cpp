// File primitives over Win32 file handles.
#include "platform/win32/win32.h"

#include <cstring>

#include "platform/file_io.h"
#include "platform/platform.h"
#include "platform/win32/wide_names.h"

// Copies name to out with every separator `from` turned into `to`.
static bool ReplaceSeparators(const char* name, char from, char to, char* out, size_t size) {
  // The terminator needs room as well and is copied by the loop's last round, i == n. Nothing is
  // written when the name does not fit.
  size_t n = strlen(name);
  if (n + 1 > size) return false;
  for (size_t i = 0; i <= n; i++) out[i] = name[i] == from ? to : name[i];
  return true;
}

// The host's form is the system's form here; forward slashes are accepted too.
bool ToSystemPath(const char* hostName, char* out, size_t size) { return ReplaceSeparators(hostName, '/', '\\', out, size); }

// Both directions write backslashes, so a path that has been through one conversion passes the
// other unchanged.
bool ToHostPath(const char* systemName, char* out, size_t size) { return ReplaceSeparators(systemName, '/', '\\', out, size); }

static HANDLE ToWin32(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// Only the first letter of mode counts, so "r" and "rb" are the same. 'w' creates the file or
// empties an existing one; 'v' opens an existing file for writing and keeps its contents.
FileHandle FileOpen(const char* name, const char* mode) {
  std::wstring path;
  if (mode == nullptr || ToWidePath(name, &path) != 0) return kInvalidHandle;
  DWORD access;
  DWORD disposition;
  switch (mode[0]) {
    case 'r': access = GENERIC_READ; disposition = OPEN_EXISTING; break;
    case 'w': access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    case 'v': access = GENERIC_WRITE; disposition = OPEN_EXISTING; break;
    default: return kInvalidHandle;
  }
  // Shared as POSIX files are: a file being written can be read back through
  // a handle of its own, and a temporary file can be deleted while open.
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
  return reinterpret_cast<FileHandle>(h);
}

// The caller owns the returned handle. If the size or time cannot be read, the handle is closed
// here, so a failure leaves nothing to close.
intptr_t OpenInputFile(const char* name, InputFileFacts* facts) {
  FileHandle h = FileOpen(name, "rb");
  LARGE_INTEGER size;
  if (h == kInvalidHandle) return kInvalidHandle;
  if (!GetFileSizeEx(ToWin32(h), &size) || QueryFileDosTime(h, &facts->writeTime) != 0) {
    CloseHandle(ToWin32(h));
    return kInvalidHandle;
  }
  facts->size = size.QuadPart;
  return h;
}

// Keeps reading until count bytes are in or the file ends, so a result below count means the end
// was reached, and 0 that nothing was left. An error gives -1 even when some bytes had already
// arrived.
int32_t FileRead(void* buffer, int32_t count, FileHandle handle) {
  if (handle == kInvalidHandle || count < 0) return -1;
  DWORD done = 0;
  while (done < static_cast<DWORD>(count)) {
    DWORD got = 0;
    if (!ReadFile(ToWin32(handle), static_cast<char*>(buffer) + done, static_cast<DWORD>(count) - done, &got, nullptr))
      return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<int32_t>(done);
}

// The handle's position stays after the bytes read; unlike FileWriteAt, this does not put it back.
int32_t FileReadAt(void* buffer, int32_t count, int64_t position, FileHandle handle) {
  LARGE_INTEGER target;
  target.QuadPart = position;
  if (handle == kInvalidHandle || position < 0 || !SetFilePointerEx(ToWin32(handle), target, nullptr, FILE_BEGIN))
    return -1;
  return FileRead(buffer, count, handle);
}

// When a write fails part way, the bytes already written are reported instead of -1, so a caller
// must compare the result with count. A write that takes no bytes counts as a failure, or the loop
// would never end.
int32_t FileWrite(const void* buffer, int32_t count, FileHandle handle) {
  if (handle == kInvalidHandle || count < 0) return -1;
  DWORD done = 0;
  while (done < static_cast<DWORD>(count)) {
    DWORD put = 0;
    if (!WriteFile(ToWin32(handle), static_cast<const char*>(buffer) + done, static_cast<DWORD>(count) - done, &put,
                   nullptr) ||
        put == 0)
      return done > 0 ? static_cast<int32_t>(done) : -1;
    done += put;
  }
  return static_cast<int32_t>(done);
}

// A positioned write moves a synchronous handle's position: it is put back.
int32_t FileWriteAt(const void* buffer, int32_t count, int64_t position, FileHandle handle) {
  if (handle == kInvalidHandle || count < 0 || position < 0) return -1;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER saved;
  LARGE_INTEGER target;
  target.QuadPart = position;
  // Moving by zero from the current position changes nothing but reports where the handle stands;
  // this must come before the move to target.
  if (!SetFilePointerEx(ToWin32(handle), zero, &saved, FILE_CURRENT) ||
      !SetFilePointerEx(ToWin32(handle), target, nullptr, FILE_BEGIN))
    return -1;
  const int32_t written = FileWrite(buffer, count, handle);
  // The bytes are in the file by now, but a position that cannot be restored is still reported as
  // a failure, since the next sequential write would land elsewhere.
  if (!SetFilePointerEx(ToWin32(handle), saved, nullptr, FILE_BEGIN)) return -1;
  return written;
}

int32_t FileSeek(FileHandle handle, int32_t distance, int origin) {
  // 0xFFFFFFFF marks an origin other than 0, 1 or 2, which is refused below.
  DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : 0xFFFFFFFF;
  if (handle == kInvalidHandle || method == 0xFFFFFFFF) return -1;
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER pos;
  if (!SetFilePointerEx(ToWin32(handle), move, &pos, method)) return -1;
  // The move has already happened when the range is checked: at position 3,000,000,000 the result
  // is -1, yet the handle stands there.
  return pos.QuadPart < 0 || pos.QuadPart > INT32_MAX ? -1 : static_cast<int32_t>(pos.QuadPart);
}

int32_t FileTell(FileHandle handle) { return FileSeek(handle, 0, 1); }

int32_t FileSize(FileHandle handle) {
  LARGE_INTEGER size;
  if (handle == kInvalidHandle || !GetFileSizeEx(ToWin32(handle), &size)) return -1;
  // A size of 3 GiB comes back as -1073741824, and casting it to uint32_t gives 3221225472 again.
  return static_cast<int32_t>(static_cast<uint32_t>(size.QuadPart));  // low 32 bits
}

int FileClose(FileHandle handle) { return handle != kInvalidHandle && CloseHandle(ToWin32(handle)) ? 1 : 0; }

// The file ends at the handle's current position, so seek there first.
int FileTruncate(FileHandle handle) { return handle != kInvalidHandle && SetEndOfFile(ToWin32(handle)) ? 1 : 0; }

int FileDelete(const char* name) {
  std::wstring path;
  return ToWidePath(name, &path) == 0 && DeleteFileW(path.c_str()) ? 1 : 0;
}

int IsExistingFile(const char* name) {
  uint32_t attributes;
  return QueryAttributes(name, &attributes) == 0 && (attributes & kAttrDirectory) == 0 ? 1 : 0;
}
