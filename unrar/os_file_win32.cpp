// Win32 implementation of os_file.h.
#include <windows.h>

#include "unrar/os_file.h"

namespace unrar {

namespace {

HANDLE ToWin32(const OsFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

// Names are UTF-8 inside the library: the wide calls take every name an
// archive can carry, which the ANSI code page cannot.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Convert(const std::string& text, UINT from, UINT to) {
  if (text.empty()) return std::string();
  int n = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  int m = WideCharToMultiByte(to, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  if (m <= 0) return std::string();
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(to, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
  return out;
}

DWORD Attributes(const std::string& name) { return GetFileAttributesW(Wide(name).c_str()); }

bool Open(OsFile& file, const std::string& name, DWORD access, DWORD disposition) {
  HANDLE h = CreateFileW(Wide(name).c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  file.handle = reinterpret_cast<intptr_t>(h);
  return true;
}

}  // namespace

bool OsOpenRead(OsFile& file, const std::string& name) {
  if (!Open(file, name, GENERIC_READ, OPEN_EXISTING)) return false;
  if (GetFileType(ToWin32(file)) != FILE_TYPE_DISK) {
    OsClose(file);
    return false;
  }
  return true;
}

bool OsCreate(OsFile& file, const std::string& name) { return Open(file, name, GENERIC_WRITE, CREATE_ALWAYS); }

ptrdiff_t OsRead(OsFile& file, void* buffer, size_t size) {
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < size) {
    DWORD want = size - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size - done);
    DWORD got = 0;
    if (!ReadFile(ToWin32(file), p + done, want, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<ptrdiff_t>(done);
}

bool OsWrite(OsFile& file, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(ToWin32(file), p, want, &put, nullptr) || put == 0) return false;
    p += put;
    size -= put;
  }
  return true;
}

bool OsSeek(OsFile& file, uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER move;
  move.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(ToWin32(file), move, nullptr, FILE_BEGIN) != 0;
}

bool OsSize(OsFile& file, uint64_t& size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(ToWin32(file), &value)) return false;
  size = static_cast<uint64_t>(value.QuadPart);
  return true;
}

bool OsClose(OsFile& file) {
  if (file.handle == -1) return true;
  const bool ok = CloseHandle(ToWin32(file)) != 0;
  file.handle = -1;
  return ok;
}

bool OsIsFile(const std::string& name) {
  DWORD a = Attributes(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool OsIsDirectory(const std::string& name) {
  DWORD a = Attributes(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool OsMakeDirectories(const std::string& name) {
  if (name.empty() || OsIsDirectory(name)) return true;
  std::string partial;
  partial.reserve(name.size());
  for (size_t i = 0; i <= name.size(); i++) {
    if (i == name.size() || name[i] == '\\') {
      // A drive ("C:") or the start of a share is not made.
      bool root = partial.empty() || (partial.size() == 2 && partial[1] == ':') || partial == "\\";
      if (!root && !OsIsDirectory(partial) && !CreateDirectoryW(Wide(partial).c_str(), nullptr) &&
          GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    }
    if (i < name.size()) partial += name[i];
  }
  return OsIsDirectory(name);
}

bool OsRemoveFile(const std::string& name) { return DeleteFileW(Wide(name).c_str()) != 0; }

bool OsDosTimeToUnix(uint32_t dosTime, int64_t& seconds) {
  const WORD date = static_cast<WORD>(dosTime >> 16);
  const WORD time = static_cast<WORD>(dosTime);
  const unsigned month = (date >> 5) & 0x0F;
  if ((date & 0x1F) == 0 || month < 1 || month > 12) return false;
  FILETIME local;
  FILETIME utc;
  if (!DosDateTimeToFileTime(date, time, &local) || !LocalFileTimeToFileTime(&local, &utc)) return false;
  const uint64_t ticks = static_cast<uint64_t>(utc.dwHighDateTime) << 32 | utc.dwLowDateTime;
  seconds = static_cast<int64_t>(ticks / 10000000) - 11644473600;
  return true;
}

void OsSetFileTime(const std::string& name, uint32_t dosTime) {
  FILETIME local;
  FILETIME utc;
  if (!DosDateTimeToFileTime(static_cast<WORD>(dosTime >> 16), static_cast<WORD>(dosTime), &local) ||
      !LocalFileTimeToFileTime(&local, &utc))
    return;
  HANDLE h = CreateFileW(Wide(name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  SetFileTime(h, nullptr, &utc, &utc);
  CloseHandle(h);
}

void OsSetAttributes(const std::string& name, uint32_t attributes, bool unixMode) {
  // A Unix mode without the owner's write bit is a read-only file here.
  const bool readOnly = unixMode ? (attributes & 0200) == 0 : (attributes & 0x01) != 0;
  DWORD keep = unixMode ? 0 : attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  DWORD value = keep | (readOnly ? FILE_ATTRIBUTE_READONLY : 0);
  SetFileAttributesW(Wide(name).c_str(), value != 0 ? value : FILE_ATTRIBUTE_NORMAL);
}

std::string OsSystemPath(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

char OsSeparator() { return '\\'; }

std::string OsNarrowToUtf8(const std::string& name) { return Convert(name, CP_ACP, CP_UTF8); }
std::string OsUtf8ToNarrow(const std::string& name) { return Convert(name, CP_UTF8, CP_ACP); }

}  // namespace unrar
