// The few operating-system services the reading library needs. All of them
// live in os_file_posix.cpp; a Windows build swaps in os_file_win32.cpp.
//
// Names are UTF-8 in every call below. The caller's narrow strings (archive
// and volume names) are in the system's narrow encoding, UTF-8 on POSIX and
// the ANSI code page on Windows, and are converted where they cross.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace unrar {

// An open file; -1 when closed. A file opened by OsOpenRead is read through
// a read-ahead buffer (os_file_ahead.cpp): walking an archive's headers and
// small entries costs a system call per buffer, not one per seek and read.
struct OsFile {
  intptr_t handle = -1;
  bool IsOpen() const { return handle != -1; }

  bool readAhead = false;            // set by OsOpenRead
  std::unique_ptr<uint8_t[]> ahead;  // made at the first read
  uint64_t aheadStart = 0;           // file offset of ahead[0]
  size_t aheadSize = 0;              // valid bytes in it
  uint64_t position = 0;             // where the next read starts
  uint64_t rawPosition = 0;          // where the descriptor stands
};

bool OsOpenRead(OsFile& file, const std::string& name);
// The system's own reads and seeks, which OsRead and OsSeek use.
ptrdiff_t OsReadRaw(OsFile& file, void* buffer, size_t size);
bool OsSeekRaw(OsFile& file, uint64_t position);
int64_t OsTellRaw(OsFile& file);
// Called by OsOpenRead and OsClose of both systems.
void OsStartReadAhead(OsFile& file);
void OsStopReadAhead(OsFile& file);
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
// True when RELATIVE (components joined by the system's separator) names a
// regular file below BASE ("" is the current directory) and none of its
// components is a link: what it names lies below BASE.
bool OsIsFileBelow(const std::string& base, const std::string& relative);
// Creates the directory and any missing parents.
bool OsMakeDirectories(const std::string& name);
bool OsRemoveFile(const std::string& name);
// Sets the last-write time from a DOS date and time (local time), and the
// permissions from Windows attributes or a Unix mode.
void OsSetFileTime(const std::string& name, uint32_t dosTime);
void OsSetAttributes(const std::string& name, uint32_t attributes, bool unixMode);

// ---- Placing extracted objects
//
// A destination is a directory the caller named (links in it are its own
// business and are followed) and a relative path below it, every component
// of which is opened without following a link: nothing is ever written
// through a link, whether it was there before or an earlier entry made it.
// The directory that the last object went into, kept open for the next one
// in it: a run of files in one directory walks the path once. It was opened
// component by component like any other, and stays the directory it was.
struct OsDirectoryCache {
  intptr_t handle = -1;
  std::string root;    // the destinations' root and the parent's path below it
  std::string parent;

  OsDirectoryCache() = default;
  OsDirectoryCache(const OsDirectoryCache&) = delete;
  OsDirectoryCache& operator=(const OsDirectoryCache&) = delete;
  ~OsDirectoryCache();
};
// Closes the cached directory.
void OsForgetDirectory(OsDirectoryCache& cache);
inline OsDirectoryCache::~OsDirectoryCache() { OsForgetDirectory(*this); }

struct OsDestination {
  std::string root;      // system form; empty for the current directory
  std::string relative;  // system form, no "." or ".." components
  OsDirectoryCache* cache = nullptr;  // the caller's, or none
};

enum class OsPlace {
  kDone,
  kFailed,      // the system refused (errno is left as it said)
  kThroughLink  // a component is a link or not a directory: refused
};

// A file being extracted: written without a name where the system allows,
// else under a temporary name beside its final one, and given its final
// name only by OsCommitFile.
// One neither committed nor abandoned when it goes (a call that ended by an
// exception) is abandoned.
struct OsOutputFile {
  OsFile file;
  intptr_t directory = -1;  // the open parent directory
  bool directoryCached = false;  // it belongs to the destination's cache
  std::string name;         // final name in it
  std::string temporary;    // temporary name in it; empty for an unnamed file
  bool unnamed = false;     // made without a name (O_TMPFILE), named by the commit

  OsOutputFile() = default;
  OsOutputFile(const OsOutputFile&) = delete;
  OsOutputFile& operator=(const OsOutputFile&) = delete;
  ~OsOutputFile();
};

// What an extracted object gets: its permission bits and its time.
struct OsFinish {
  uint32_t mode = 0;      // permission bits (setuid, setgid and sticky never)
  bool exactMode = false; // false: the system default, read-only when readOnly
  bool readOnly = false;
  bool hidden = false;    // a DOS or Windows host's hidden and system bits,
  bool system = false;    // for the systems that have them
  int64_t time = 0;       // seconds since 1970, UTC
  bool setTime = false;
};

// Puts back the signal dispositions the first temporary file changed (the
// handlers that delete it on a terminating signal); an archive's close
// calls it.
void OsRestoreSignals();
// Makes the directory and any missing ones on the way.
OsPlace OsMakeDirectoryAt(const OsDestination& d, uint32_t mode);
// Opens a new temporary file beside the destination, making missing
// directories on the way; it is readable by its owner only until committed.
OsPlace OsCreateFileAt(const OsDestination& d, OsOutputFile& out);
// Sets mode and time on the temporary file and moves it over the final
// name (a link there is replaced, never followed). False on failure, with
// the temporary file removed.
bool OsCommitFile(OsOutputFile& out, const OsFinish& finish);
// Closes and removes the temporary file; whatever had the final name stays.
// Does nothing the second time.
void OsAbandonFile(OsOutputFile& out);
inline OsOutputFile::~OsOutputFile() { OsAbandonFile(*this); }
// Makes a symbolic link holding target, replacing what had its name
// (never a directory).
OsPlace OsMakeLinkAt(const OsDestination& d, const std::string& target, const OsFinish& finish);
// Sets the mode and time of a directory made before (after its contents).
void OsFinishDirectoryAt(const OsDestination& d, const OsFinish& finish);

// Seconds since 1970 (UTC) of a DOS date and time taken as local time;
// false when the fields are out of range.
bool OsDosTimeToUnix(uint32_t dosTime, int64_t& seconds);
// The other way: a DOS date and time (local time) of seconds since 1970;
// false outside the years DOS dates can hold.
bool OsUnixToDosTime(int64_t seconds, uint32_t& dosTime);

// Turns a name as the caller or the archive gives it (either separator)
// into the system's form.
std::string OsSystemPath(const std::string& name);
char OsSeparator();

std::string OsNarrowToUtf8(const std::string& name);
std::string OsUtf8ToNarrow(const std::string& name);

}  // namespace unrar
