// Win32 implementation of os_file.h.
#include <windows.h>

#include "unrar/os_file.h"

#include "common/windows_names.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace unrar {

namespace {

HANDLE ToWin32(const OsFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

// The first call, given no buffer, returns the length with the terminating null and the second the
// length without it, so the resize drops the null from the string.
std::wstring CurrentDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(n, L'\0');
  n = GetCurrentDirectoryW(n, dir.data());
  dir.resize(n);
  return dir;
}

// Names are UTF-8 inside the library: the wide calls take every name an
// archive can carry, which the ANSI code page cannot, in the \\?\ form
// where the plain one would fail (past 260 characters) or alter the name (a
// trailing dot, a device name).
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  // The length is passed explicitly, so no terminator is counted and n is exactly the number of
  // UTF-16 units to allocate.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return windows_names::SystemForm(std::move(out), CurrentDirectory);
}

// Converts by way of UTF-16, sizing each step with a first call that only counts. Empty text and a
// failed conversion both come back as an empty string, and a character the target code page lacks
// becomes that page's default character, so the way to the ANSI page can lose information.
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

// For a link this gives the attributes of the link itself, not of its target; the reparse point
// tests below rely on that. A name that cannot be looked up gives INVALID_FILE_ATTRIBUTES.
DWORD Attributes(const std::string& name) { return GetFileAttributesW(Wide(name).c_str()); }

// The handle is stored only on success, so a failed open leaves the file as it was. The sharing
// flags let others read, write, rename or delete the file while it is open here.
bool Open(OsFile& file, const std::string& name, DWORD access, DWORD disposition) {
  HANDLE h = CreateFileW(Wide(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  file.handle = reinterpret_cast<intptr_t>(h);
  return true;
}

}  // namespace

bool OsOpenRead(OsFile& file, const std::string& name) {
  if (!Open(file, name, GENERIC_READ, OPEN_EXISTING)) return false;
  // A pipe, console or other device can open under a file's name but cannot be sought like an
  // archive, so it is closed again and refused.
  if (GetFileType(ToWin32(file)) != FILE_TYPE_DISK) {
    OsClose(file);
    return false;
  }
  // Sets the buffered and the real position to 0, which holds only for a handle just opened.
  OsStartReadAhead(file);
  return true;
}

bool OsCreate(OsFile& file, const std::string& name) { return Open(file, name, GENERIC_WRITE, CREATE_ALWAYS); }

// Reads until size bytes are there or the file ends, so a short count means the end of the file.
// An error after some bytes still returns -1, and the count so far is lost.
ptrdiff_t OsReadRaw(OsFile& file, void* buffer, size_t size) {
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < size) {
    // ReadFile takes a 32-bit count, so large requests go in pieces: 0x90000000 bytes are read as
    // 0x40000000, 0x40000000 and 0x10000000.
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
    // A write that succeeds with nothing written counts as a failure, since the loop would
    // otherwise never end.
    if (!WriteFile(ToWin32(file), p, want, &put, nullptr) || put == 0) return false;
    p += put;
    size -= put;
  }
  return true;
}

bool OsSeekRaw(OsFile& file, uint64_t position) {
  // The system takes a signed offset; a larger value would turn negative in the cast.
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

// A move by zero from the current place reports the real file pointer without changing it. With
// read-ahead on, that pointer may be ahead of what OsTell reports.
int64_t OsTellRaw(OsFile& file) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(ToWin32(file), zero, &position, FILE_CURRENT)) return -1;
  return static_cast<int64_t>(position.QuadPart);
}

// The handle becomes -1 even when closing fails, so a second call does nothing and returns true.
bool OsClose(OsFile& file) {
  OsStopReadAhead(file);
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
  // The failure value has all its bits set, the directory bit among them, so it must be ruled out
  // first or a missing name would pass as a directory.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Checks the path one component at a time. For "a\b.txt" below "C:\out", "C:\out\a" must be a
// directory and "C:\out\a\b.txt" must not be one. Only components of relative are checked, not
// base itself.
bool OsIsFileBelow(const std::string& base, const std::string& relative) {
  std::string path = base;
  size_t at = 0;
  while (at <= relative.size()) {
    const size_t end = std::min(relative.find('\\', at), relative.size());
    // An empty component fails, which covers an empty relative path, a leading or doubled
    // backslash and, because the loop also runs with at equal to the size, a trailing one.
    if (end == at) return false;
    if (!path.empty() && path.back() != '\\') path += '\\';
    path.append(relative, at, end - at);
    const DWORD a = Attributes(path);
    // A reparse point (a link or junction) may lead anywhere.
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    const bool last = end == relative.size();
    // Being last and being a directory must differ: this refuses both a directory at the end and a
    // file in the middle.
    if (last == ((a & FILE_ATTRIBUTE_DIRECTORY) != 0)) return false;
    at = end + 1;
  }
  return true;
}

// Makes each missing prefix in turn: "C:\a\b" is tried as "C:", "C:\a" and "C:\a\b". The separator
// is appended after the test, so no prefix tried ends in the one just reached. An empty name
// counts as done.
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
  // Asked once more because ERROR_ALREADY_EXISTS is also what a plain file of that name gives.
  return OsIsDirectory(name);
}

bool OsRemoveFile(const std::string& name) { return DeleteFileW(Wide(name).c_str()) != 0; }

bool OsDosTimeToUnix(uint32_t dosTime, int64_t& seconds) {
  const WORD date = static_cast<WORD>(dosTime >> 16);
  const WORD time = static_cast<WORD>(dosTime);
  const unsigned month = (date >> 5) & 0x0F;
  // The date word holds the day in its low five bits and the month in the next four. Archives may
  // carry zero in either, which is no date.
  if ((date & 0x1F) == 0 || month < 1 || month > 12) return false;
  FILETIME local;
  FILETIME utc;
  if (!DosDateTimeToFileTime(date, time, &local) || !LocalFileTimeToFileTime(&local, &utc)) return false;
  const uint64_t ticks = static_cast<uint64_t>(utc.dwHighDateTime) << 32 | utc.dwLowDateTime;
  // A FILETIME counts 100 ns ticks from 1601, and 11644473600 seconds lie between 1601 and 1970:
  // 116444736000000000 ticks give 0.
  seconds = static_cast<int64_t>(ticks / 10000000) - 11644473600;
  return true;
}

bool OsUnixToDosTime(int64_t seconds, uint32_t& dosTime) {
  // A moment before 1601 would make the sum below negative and wrap to a huge tick count.
  if (seconds < -11644473600) return false;
  const uint64_t ticks = static_cast<uint64_t>(seconds + 11644473600) * 10000000;
  FILETIME utc;
  utc.dwLowDateTime = static_cast<DWORD>(ticks);
  utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  FILETIME local;
  SYSTEMTIME st;
  WORD date = 0;
  WORD time = 0;
  // The year field has seven bits counted from 1980, hence 1980 to 2107. The year is tested in
  // local time, the form that is stored.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st) || st.wYear < 1980 ||
      st.wYear > 2107 || !FileTimeToDosDateTime(&local, &date, &time))
    return false;
  // Date in the high word, time in the low one: midnight on 1 January 1980 is 0x00210000.
  dosTime = static_cast<uint32_t>(date) << 16 | time;
  return true;
}

// Best effort: a date that does not convert or a file that does not open leaves the times as they
// are.
void OsSetFileTime(const std::string& name, uint32_t dosTime) {
  FILETIME local;
  FILETIME utc;
  if (!DosDateTimeToFileTime(static_cast<WORD>(dosTime >> 16), static_cast<WORD>(dosTime), &local) ||
      !LocalFileTimeToFileTime(&local, &utc))
    return;
  // Backup semantics let the call open a directory as well as a file.
  HANDLE h = CreateFileW(Wide(name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // The null leaves the creation time alone; access and write time both get the stored moment.
  SetFileTime(h, nullptr, &utc, &utc);
  CloseHandle(h);
}

void OsSetAttributes(const std::string& name, uint32_t attributes, bool unixMode) {
  // A Unix mode without the owner's write bit is a read-only file here.
  const bool readOnly = unixMode ? (attributes & 0200) == 0 : (attributes & 0x01) != 0;
  // The bits of a Unix mode mean other things than Windows attributes, so none of them are carried
  // over.
  DWORD keep = unixMode ? 0 : attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  DWORD value = keep | (readOnly ? FILE_ATTRIBUTE_READONLY : 0);
  // FILE_ATTRIBUTE_NORMAL is valid only by itself, so it is used just when no other bit is set.
  // Mode 0444 gives read-only, mode 0644 gives normal.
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

// ---- Placing extracted objects

namespace unrar {
namespace {

constexpr size_t kTemporaryStem = 200;  // bytes of the final name kept in a temporary one
constexpr int kTemporaryTries = 100;

// Splits at either separator and drops empty components, so "a//b\" gives "a" and "b". A path of
// separators alone gives an empty list, which OpenParent refuses.
std::vector<std::string> ComponentsOf(const std::string& relative) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : relative) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '\\' ? directory + name : directory + "\\" + name;
}

// Steps into (making it when missing) one directory below dir: a reparse
// point (a link or junction) there is refused, never followed.
OsPlace StepInto(const std::string& path, bool make) {
  DWORD a = Attributes(path);
  // After making the directory, or finding that someone else just did, the attributes are read
  // again, so that whatever now has the name passes the same tests below.
  if (a == INVALID_FILE_ATTRIBUTES && make) {
    if (CreateDirectoryW(Wide(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) a = Attributes(path);
  }
  if (a == INVALID_FILE_ATTRIBUTES) {
    errno = ENOENT;
    return OsPlace::kFailed;
  }
  // Tested before the directory bit, because a junction carries both and would pass as a plain
  // directory.
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return OsPlace::kThroughLink;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return OsPlace::kFailed;
  }
  return OsPlace::kDone;
}

// The directory that holds the destination's last component (made when
// missing), with that component in leaf.
OsPlace OpenParent(const OsDestination& d, bool make, std::string& parent, std::string& leaf) {
  const std::vector<std::string> parts = ComponentsOf(d.relative);
  if (parts.empty()) {
    errno = EINVAL;
    return OsPlace::kFailed;
  }
  parent = d.root.empty() ? "." : d.root;
  // The root is taken as it stands, links included, and is made even when make is false; only the
  // components below it go through StepInto.
  if (!OsMakeDirectories(parent)) return OsPlace::kFailed;
  // For "a/b/c.txt" below "out" this steps into "out\a" and "out\a\b" and leaves "c.txt" as leaf.
  // A single component skips the loop and lies directly in the root.
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    parent = Join(parent, parts[i]);
    const OsPlace step = StepInto(parent, make);
    if (step != OsPlace::kDone) return step;
  }
  leaf = parts.back();
  return OsPlace::kDone;
}

// Lower-case hex digits of value, at least width of them.
void AppendHex(std::string& out, uint32_t value, int width) {
  // Digits are produced lowest first and appended in reverse: 0x2a with width 4 gives "002a".
  // Eight places hold any 32-bit value, so width must not exceed 8.
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0 || n < width);
  while (n > 0) out += digits[--n];
}

// Process 0x1a2c with the counter at 5 names "x.txt" ".x.txt.1a2c0005.part". The counter moves on
// with each call, so a retry gets another name. The name is only a likely free one; the call that
// creates the object settles that.
std::string TemporaryName(const std::string& name, unsigned attempt) {
  static unsigned counter = 0;
  std::string temporary(1, '.');
  // With at most 200 bytes of the name, the whole comes to 219 at most, below the usual limit of
  // 255 for one component.
  temporary.append(name, 0, kTemporaryStem);
  temporary += '.';
  AppendHex(temporary, GetCurrentProcessId(), 1);
  AppendHex(temporary, (counter++ + attempt) & 0xFFFF, 4);
  temporary.append(".part");
  return temporary;
}

// The reverse of the shift in OsDosTimeToUnix, from UTC seconds and without any time zone. Seconds
// must not lie before 1601.
FILETIME ToFileTime(int64_t seconds) {
  const uint64_t ticks = static_cast<uint64_t>(seconds + 11644473600) * 10000000;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

}  // namespace

// The mode is ignored. An existing directory counts as done, while a link in its place is reported
// as kThroughLink.
OsPlace OsMakeDirectoryAt(const OsDestination& d, uint32_t) {
  std::string parent;
  std::string leaf;
  const OsPlace place = OpenParent(d, true, parent, leaf);
  return place != OsPlace::kDone ? place : StepInto(Join(parent, leaf), true);
}

// Opens a temporary file in the final file's own directory. The caller writes through out.file and
// then ends with OsCommitFile, which moves it into place, or OsAbandonFile, which deletes it.
OsPlace OsCreateFileAt(const OsDestination& d, OsOutputFile& out) {
  std::string parent;
  std::string leaf;
  const OsPlace place = OpenParent(d, true, parent, leaf);
  if (place != OsPlace::kDone) return place;
  const std::string final = Join(parent, leaf);
  const DWORD existing = Attributes(final);
  // Refused before any data is written, since the move at the end could not replace a directory. A
  // link to a directory has this bit too and is refused with it.
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return OsPlace::kFailed;
  }
  // Everything that allocates happens before the file exists; a failed
  // allocation after its creation would leave it behind.
  out.name = final;
  for (int attempt = 0; attempt < kTemporaryTries; attempt++) {
    std::string temporary = Join(parent, TemporaryName(leaf, static_cast<unsigned>(attempt)));
    const std::wstring wide = Wide(temporary);
    // CREATE_NEW fails on an existing name instead of opening it, and the sharing mode of 0 keeps
    // others out until the file is closed.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      out.file.handle = reinterpret_cast<intptr_t>(h);
      out.directory = 0;
      // A swap allocates nothing, so the new file's name is recorded without a chance to fail.
      out.temporary.swap(temporary);
      return OsPlace::kDone;
    }
    // Only a name clash is worth another try; other errors would come back with any name.
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  errno = EACCES;
  return OsPlace::kFailed;
}

void OsAbandonFile(OsOutputFile& out) {
  // Closed first, because the file was opened without sharing and cannot be deleted while the
  // handle is open.
  OsClose(out.file);
  if (!out.temporary.empty()) DeleteFileW(Wide(out.temporary).c_str());
  out.directory = -1;
  out.temporary.clear();
}

bool OsCommitFile(OsOutputFile& out, const OsFinish& finish) {
  bool ok = true;
  // Set through the handle once the data is written, as later writes would change the write time
  // again. A failure here does not fail the commit.
  if (finish.setTime) {
    const FILETIME written = ToFileTime(finish.time);
    SetFileTime(ToWin32(out.file), nullptr, &written, &written);
  }
  // The unshared handle must be gone before the move, which needs to open the file itself.
  ok = OsClose(out.file) && ok;
  // A link of the final name is replaced by the move, never written through.
  ok = ok && MoveFileExW(Wide(out.temporary).c_str(), Wide(out.name).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (ok) {
    // An empty name tells OsAbandonFile below that nothing is left to delete; after a failure it
    // still removes the temporary file.
    out.temporary.clear();
    // An exact mode decides by its owner write bit, so 0444 is read-only and 0644 is not;
    // otherwise the flag does.
    const bool readOnly = finish.exactMode ? (finish.mode & 0200) == 0 : finish.readOnly;
    const DWORD attributes = (readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (finish.hidden ? FILE_ATTRIBUTE_HIDDEN : 0) |
                             (finish.system ? FILE_ATTRIBUTE_SYSTEM : 0);
    if (attributes != 0) SetFileAttributesW(Wide(out.name).c_str(), attributes);
  }
  OsAbandonFile(out);
  return ok;
}

OsPlace OsMakeLinkAt(const OsDestination& d, const std::string& target, const OsFinish&) {
  std::string parent;
  std::string leaf;
  const OsPlace place = OpenParent(d, true, parent, leaf);
  if (place != OsPlace::kDone) return place;
  const std::string final = Join(parent, leaf);
  const DWORD existing = Attributes(final);
  // Only a real directory is refused here; a link to one has the reparse bit as well and goes on
  // to be replaced.
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) &&
      (existing & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    errno = EISDIR;
    return OsPlace::kFailed;
  }
  std::string systemTarget = target;
  for (char& c : systemTarget)
    if (c == '/') c = '\\';
  // Made beside its place and moved there, so that a link of that name is
  // replaced rather than followed. Without the privilege (or developer mode)
  // the system refuses, and so does the entry.
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  for (int attempt = 0; attempt < kTemporaryTries; attempt++) {
    const std::string temporary = Join(parent, TemporaryName(leaf, static_cast<unsigned>(attempt)));
    // Without the directory flag the link is made as a file link, whatever the target is.
    if (!CreateSymbolicLinkW(Wide(temporary).c_str(), Wide(systemTarget).c_str(), kUnprivileged)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      errno = EPERM;
      return OsPlace::kFailed;
    }
    if (MoveFileExW(Wide(temporary).c_str(), Wide(final).c_str(), MOVEFILE_REPLACE_EXISTING)) return OsPlace::kDone;
    DeleteFileW(Wide(temporary).c_str());
    break;
  }
  // Reached when the move failed or every temporary name was taken.
  errno = EACCES;
  return OsPlace::kFailed;
}

// Meant to run after the directory's contents are in place, since adding entries changes its write
// time. A missing directory or a link in its place is left alone, and read-only and mode are not
// applied.
void OsFinishDirectoryAt(const OsDestination& d, const OsFinish& finish) {
  std::string parent;
  std::string leaf;
  if (OpenParent(d, false, parent, leaf) != OsPlace::kDone) return;
  const std::string path = Join(parent, leaf);
  if (StepInto(path, false) != OsPlace::kDone) return;
  if (finish.hidden || finish.system) {
    const DWORD now = GetFileAttributesW(Wide(path).c_str());
    if (now != INVALID_FILE_ATTRIBUTES)
      SetFileAttributesW(Wide(path).c_str(), now | (finish.hidden ? FILE_ATTRIBUTE_HIDDEN : 0) |
                                                 (finish.system ? FILE_ATTRIBUTE_SYSTEM : 0));
  }
  if (!finish.setTime) return;
  HANDLE h = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const FILETIME written = ToFileTime(finish.time);
  SetFileTime(h, nullptr, &written, &written);
  CloseHandle(h);
}

// No signals end a Windows program with a file half written.
void OsRestoreSignals() {}

// Windows places objects by whole paths; nothing is kept open.
void OsForgetDirectory(OsDirectoryCache& cache) { cache.handle = -1; }

}  // namespace unrar
