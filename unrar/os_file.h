// The few operating-system services the reading library needs. All of them
// live in os_file_posix.cpp; a Windows build swaps that one file.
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
int64_t OsTell(OsFile& file);  // -1 on error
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
// The other way: a DOS date and time (local time) of seconds since 1970;
// false outside the years DOS dates can hold.
bool OsUnixToDosTime(int64_t seconds, uint32_t& dosTime);
// A symbolic link at name that points to target, as given.
bool OsMakeSymlink(const std::string& target, const std::string& name);
// A second name for an existing file.
bool OsMakeHardLink(const std::string& existing, const std::string& name);

// Turns a name as the caller or the archive gives it (either separator)
// into the system's form.
std::string OsSystemPath(const std::string& name);
char OsSeparator();

}  // namespace unrar
