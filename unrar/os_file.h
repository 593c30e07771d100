// The few operating-system services the reading library needs. All of them
// live in os_file_posix.cpp; a Windows build swaps in os_file_win32.cpp.
//
// Names are UTF-8 in every call below. The caller's narrow strings (archive
// and volume names) are in the system's narrow encoding, UTF-8 on POSIX and
// the ANSI code page on Windows, and are converted where they cross.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace unrar {

// An open file; -1 when closed.
struct OsFile {
  intptr_t handle = -1;
  bool IsOpen() const { return handle != -1; }
};

bool OsOpenRead(OsFile& file, const std::string& name);
bool OsCreate(OsFile& file, const std::string& name);  // truncates an existing file
// Reads up to size bytes; answers the count or -1 on error.
ptrdiff_t OsRead(OsFile& file, void* buffer, size_t size);
bool OsWrite(OsFile& file, const void* data, size_t size);
bool OsSeek(OsFile& file, uint64_t position);
bool OsSize(OsFile& file, uint64_t& size);
bool OsClose(OsFile& file);  // false when the close reported an error

bool OsIsFile(const std::string& name);
bool OsIsDirectory(const std::string& name);
// Creates the directory and any missing parents.
bool OsMakeDirectories(const std::string& name);
bool OsRemoveFile(const std::string& name);
// Sets the last-write time from a DOS date and time (local time), and the
// permissions from Windows attributes or a Unix mode.
void OsSetFileTime(const std::string& name, uint32_t dosTime);
void OsSetAttributes(const std::string& name, uint32_t attributes, bool unixMode);

// Seconds since 1970 (UTC) of a DOS date and time taken as local time;
// false when the fields are out of range.
bool OsDosTimeToUnix(uint32_t dosTime, int64_t& seconds);

// Turns a name as the caller or the archive gives it (either separator)
// into the system's form.
std::string OsSystemPath(const std::string& name);
char OsSeparator();

std::string OsNarrowToUtf8(const std::string& name);
std::string OsUtf8ToNarrow(const std::string& name);

}  // namespace unrar
