// File times: DOS date and time in local time, Windows file times in UTC,
// through the system's own conversions.
#include "platform/win32/win32.h"

#include "platform/platform.h"
#include "platform/win32/wide_names.h"

namespace {

FILETIME ToFileTime(int64_t seconds) {
  uint32_t parts[2];
  UnixTimeToFileTime(seconds, parts);
  FILETIME ft;
  ft.dwLowDateTime = parts[0];
  ft.dwHighDateTime = parts[1];
  return ft;
}

// A UTC file time as DOS date/time in local time; false outside the DOS range.
bool FileTimeToDos(const FILETIME& utc, DosDateTime* out) {
  FILETIME local;
  WORD date = 0;
  WORD time = 0;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time)) return false;
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&local, &st) || st.wYear < 1980 || st.wYear > 2107) return false;
  out->date = date;
  out->time = time;
  return true;
}

}  // namespace

bool UnixTimeToDos(int64_t seconds, DosDateTime* out) {
  if (seconds < -kFileTimeEpochOffset) return false;
  return FileTimeToDos(ToFileTime(seconds), out);
}

int64_t DosToUnixTime(DosDateTime dos) {
  FILETIME local;
  FILETIME utc;
  if (!DosDateTimeToFileTime(dos.date, dos.time, &local) || !LocalFileTimeToFileTime(&local, &utc)) return -1;
  const uint32_t parts[2] = {utc.dwLowDateTime, utc.dwHighDateTime};
  return FileTimeToUnixTime(parts);
}

DosDateTime CurrentDosTime() {
  DosDateTime dos{kDosDateOutOfRange, 0};
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FileTimeToDos(now, &dos);
  return dos;
}

int QueryFileDosTime(intptr_t handle, DosDateTime* out) {
  FILETIME written;
  if (!GetFileTime(reinterpret_cast<HANDLE>(handle), nullptr, nullptr, &written))
    return LastErrno();
  if (!FileTimeToDos(written, out)) {
    out->date = kDosDateOutOfRange;
    out->time = 0;
  }
  return 0;
}

int SetFileWriteTime(const char* name, int64_t seconds) {
  std::wstring path;
  if (int error = ToWidePath(name, &path); error != 0) return error;
  // Backup semantics let a directory be opened for its times too.
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrno();
  FILETIME written = ToFileTime(seconds);
  int error = SetFileTime(h, nullptr, nullptr, &written) ? 0 : LastErrno();
  CloseHandle(h);
  return error;
}
