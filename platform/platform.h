// Operating-system services the plug-in asks for. One implementation per
// operating system lives beside this header (posix/ now); nothing outside
// platform/ includes an operating-system header.
//
// Every name given to or returned by these functions is in the host's form:
// backslash separators (on POSIX a leading backslash is the root), in UTF-8
// on every system (Windows is asked through its wide calls). Results
// follow the plug-in's conventions: 0 or a system error code where a code is
// useful, 1/0 for yes/no questions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rarfmt.h"

// ---- Names

// Turns a host-form name (backslash separators) into the system's form.
// Returns false when it does not fit in size bytes.
bool ToSystemPath(const char* hostName, char* out, size_t size);
// The reverse: system separators become backslashes.
bool ToHostPath(const char* systemName, char* out, size_t size);

// ---- Attributes: Windows bits.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrLink = 0x400;  // a symbolic link (described, not followed)

// A directory reads as 0x10, a file without write permission as 0x01, any
// other file as 0x20; a symbolic link also has 0x400, with the bits of what
// it points to (0x20 when that is missing). Returns 0 or the system's error code.
int QueryAttributes(const char* name, uint32_t* attributes);
// Only the read-only bit has an effect: set, it removes every write
// permission; clear, it restores the owner's. Returns 0 or the error code.
int ChangeAttributes(const char* name, uint32_t attributes);

// ---- Entries as this platform writes them

// Unix entries (host OS 3) carry the name's UTF-8 bytes and the file's mode
// (type and permission bits) as attributes; Windows entries (host OS 2) an
// OEM name, with the Unicode name field when the OEM code page cannot hold
// it, and Windows attribute bits. Reading accepts both forms everywhere.
enum class EntryForm : uint8_t { windowsOem, unixUtf8 };
EntryForm NativeEntryForm();

// What an entry needs to know about a name on disk. With followLinks false a
// symbolic link is described itself (link set, size = its target's length).
struct EntryStat {
  uint32_t attributes;  // the entry's attribute field in the native form
  int64_t writeTime;    // seconds since 1970, UTC
  uint32_t writeNanoseconds;  // within that second, as far as the file system keeps them
  uint64_t size;
  bool directory;
  bool link;
};
// 0 or the system's error code.
int QueryEntry(const char* name, bool followLinks, EntryStat* out);
// QueryEntry and OpenInputFile in one look where the name is a regular file
// (with followLinks, where it leads to one): the file is opened for reading
// and described from the open file, and the handle returned. Anything else
// is described as QueryEntry describes it, -1 returned and *error set to 0;
// -1 with the system's error code when the name cannot be described.
struct InputFileFacts;
intptr_t OpenEntry(const char* name, bool followLinks, EntryStat* entry, InputFileFacts* facts, int* error);
// A symbolic link's target, as the system holds it (no separator turned).
// Writes at most size - 1 bytes and a terminator; 0 or the error code
// (ENAMETOOLONG when it does not fit).
int ReadLinkTarget(const char* name, char* out, size_t size, size_t* length);

// ---- Times

// DOS date and time (local time). Date: bits 9-15 years since 1980, 5-8
// month, 0-4 day. Time: bits 11-15 hours, 5-10 minutes, 0-4 seconds / 2.
struct DosDateTime {
  uint16_t date;
  uint16_t time;
};
constexpr uint16_t kDosDateOutOfRange = 0x0041;  // 1 February 1980

// The open file's last-write time as DOS date/time in local time. A time
// outside the DOS range (before 1980, after 2107) gives date 0x0041, time 0
// and the result 0. Returns 0 or the system's error code.
int QueryFileDosTime(intptr_t handle, DosDateTime* out);
// A file opened for reading as FileOpen(name, "rb") opens it (a regular
// file only, never waiting on a FIFO or device put in its place), and what
// one look at the open file tells: its size and its last-write time as
// QueryFileDosTime gives it. Returns the handle, or -1.
struct InputFileFacts {
  int64_t size;
  DosDateTime writeTime;
};
intptr_t OpenInputFile(const char* name, InputFileFacts* facts);
// Seconds since 1970 (UTC) to DOS date/time in local time; false when out of range.
bool UnixTimeToDos(int64_t seconds, DosDateTime* out);
// DOS date/time, taken as local time, to seconds since 1970 (UTC).
int64_t DosToUnixTime(DosDateTime dos);
// The current time as DOS date/time.
DosDateTime CurrentDosTime();
// Seconds since 1970 to a 64-bit Windows file time (100 ns ticks since 1601),
// low word first.
constexpr int64_t kFileTimeEpochOffset = 11644473600;  // seconds from 1601 to 1970
constexpr int64_t kFileTimeTicksPerSecond = 10000000;
void UnixTimeToFileTime(int64_t seconds, uint32_t fileTime[2]);
int64_t FileTimeToUnixTime(const uint32_t fileTime[2]);
// An archive entry's DOS date/time, taken as local time, as a UTC file time.
void DosToFileTime(DosDateTime dos, uint32_t fileTime[2]);
// Sets a file's last-write time (seconds since 1970, UTC). 0 or the error code.
int SetFileWriteTime(const char* name, int64_t seconds);

// ---- File descriptions and directory walking

// Fills a find-data record for an existing file or directory: attributes,
// the three times in UTC, sizes, the name without its directory. A symbolic
// link gets kAttrLink beside the attributes, times and size of what it
// points to (its own when it points nowhere). Returns 0 or the system's
// error code.
int DescribeFile(const char* name, FileDescription* out);

// Find-first/next over one directory (names avoid the Win32 macros). The pattern is a directory followed by
// a backslash and a wildcard name ("dir\*", "dir\*.txt"); "." and ".." are
// never returned. DirFindFirst returns a search handle or nullptr when nothing
// matches; each found entry is described in *found.
struct FindState;
FindState* DirFindFirst(const char* pattern, FileDescription* found);
bool DirFindNext(FindState* search, FileDescription* found);
void DirFindClose(FindState* search);

// ---- Names a file may have here

// One component of a name to create, as this system can create it. On
// Windows, characters it refuses in names (< > : " | ? * and controls)
// become '_', a trailing dot or space becomes '_', and a device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) gets a leading '_'.
// Unchanged on POSIX. Writes at most size bytes, no terminator; returns the
// length written.
size_t MakeCreatableComponent(const char* part, size_t length, char* out, size_t size);

// ---- Directories, renaming

// 0 on success or the system's error code.
int MakeDirectory(const char* name);
int RemoveEmptyDirectory(const char* name);    // empty directories only
int RenameFile(const char* from, const char* to);
int IsExistingDirectory(const char* name);  // 1 or 0

// 1 when the drive ("A:") is a removable medium. POSIX names have no
// drives: always 0 there.
int IsRemovableDrive(const char* drive);

// The system's temporary directory with a trailing backslash. False when it
// cannot be obtained or does not fit.
bool GetTempDirectory(char* out, size_t size);
// Makes a new directory that only this user may enter, below the system's
// temporary directory, and writes its name (with a trailing backslash) to
// out. 0 or the error code.
int MakePrivateTempDirectory(char* out, size_t size);

// ---- The host's narrow strings

// Inside, names are UTF-8 everywhere. A host's narrow strings are in the
// system's ANSI code page: UTF-8 on POSIX and under a UTF-8 active code page
// on Windows, else the code page of the system's language. The exports take
// and give them through this pair, once. False when a character has no form
// on the other side (it becomes '_') or the text does not fit (it is cut at a
// character boundary).
bool HostAnsiToUtf8(const char* source, char* out, size_t size);
bool Utf8ToHostAnsi(const char* source, char* out, size_t size);
// Whether the host's narrow strings are UTF-8 already (the pair above copies).
bool HostAnsiIsUtf8();

// ---- Code pages

// ANSI (UTF-8, inside) to OEM (code page 437) and back, alike on every system. Characters that code
// page 437 cannot hold, and malformed UTF-8, become '_'. out may not alias
// the source for AnsiToOem; size includes the terminator, the result is
// truncated at a character boundary when it does not fit.
void AnsiToOem(const char* source, char* out, size_t size);
void OemToAnsi(const char* source, char* out, size_t size);
// ANSI to UTF-16 code units (characters beyond the first plane as surrogate
// pairs). False on malformed input or when size units do not hold it.
bool AnsiToUtf16(const char* source, uint16_t* out, size_t size, size_t* length);
// The reading library's wide names (surrogate pairs combined) to ANSI, cut
// at a character boundary to fit; what cannot be a character becomes '_'.
void WideToAnsi(const wchar_t* source, char* out, size_t size);
// ANSI to the reading library's wide names; a byte that is not part of a
// UTF-8 character (a Linux name need not be UTF-8) becomes U+DC00 plus the
// byte, which WideToAnsi and the reading library turn back into it. False
// when size characters do not hold it.
bool AnsiToWide(const char* source, wchar_t* out, size_t size);
// UTF-8 (whatever the host's encoding) to wide characters. False on
// malformed input or when size characters do not hold it.
bool Utf8ToWide(const char* source, wchar_t* out, size_t size);
// Upper-cases in place what the host's encoding folds (ASCII and the Latin,
// Greek and Cyrillic letters of UTF-8 that keep their encoded length).
void AnsiUpper(char* text);

// ---- Modules

// The directory of the module that holds this code (the plug-in, or the
// program it is linked into), with a trailing backslash. False on failure.
bool GetOwnModuleDirectory(char* out, size_t size);
// A handle for the plug-in's own module (never null once loaded).
void* GetOwnModuleHandle();

// Loads a shared library by full name; nullptr when it cannot be loaded.
void* LoadSharedLibrary(const char* name);
// The address of an exported function, or nullptr.
void* BindFunction(void* library, const char* name);
void FreeSharedLibrary(void* library);
// The file name of a library in the platform's form: "unrar" -> "libunrar.so".
// Names with a dot are kept as they are ("JtLib40.kvq").
void PlatformLibraryName(const char* baseName, char* out, size_t size);

// ---- Safe creation and replacement
//
// A file that must not be lost or half-written is written under a temporary
// name beside its final place and moved there only when complete. Handles are
// file handles as the file primitives take them (-1 for none); errors are
// the system's error codes.

// 1 when name is a symbolic link (dangling or not); 0 otherwise.
int IsSymbolicLink(const char* name);
// Flushes an open file's data to the disk. 0 or the error code.
int SyncFile(intptr_t handle);

// Creates an empty file under a name no other file has, in the directory of
// `beside` ("dir\a.rar" -> "dir\a.rar.Xk3q9ZPa.tmp", shorter when the name is
// long), and writes that name to tempName. Until the file is published or
// discarded, a terminating signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT whose
// handling is the default) deletes it before the program ends, and a size
// limit (SIGXFSZ) makes writes fail instead of ending the program.
// Returns the handle, or -1 with *error set.
intptr_t CreateTempFileBeside(const char* beside, char* tempName, size_t size, int* error);
// Moves a finished, closed temporary file to name, which must not exist:
// EEXIST leaves both as they are. 0 or the error code.
int PublishNewFile(const char* tempName, const char* name);
// Moves a finished, closed temporary file over name in one step: name is
// either the old file or the new one, never missing. 0 or the error code.
int ReplaceWithFile(const char* tempName, const char* name);
// Deletes what CreateTempFileBeside made beside `beside` and a killed
// process left: only names of its form for that very name, regular files of
// this user. Only while no other change of `beside` runs: with its change
// lock held.
void DiscardLeftoverTempFiles(const char* beside);
// Deletes a temporary file that will not be published (closed or not).
void DiscardTempFile(const char* tempName);
// Deletes every temporary file that exists now: what an operation that
// ended by an exception leaves.
void DiscardEveryTempFile();

// ---- Change locks
//
// One change of an archive at a time: a change holds an advisory lock on the
// archive from reading it until its replacement is in place. Readers never
// take it and are never held up by it.

enum class LockResult { taken, busy, unsupported, failed };
// Tries once, without waiting, to lock the file that name holds now for a
// change. taken: *lock is set and the name still held the locked file when
// the lock was granted (a file renamed over it meanwhile is locked afresh).
// busy: another change holds it. unsupported: the file system keeps no locks
// (some network file systems); failed: *error says why.
LockResult TryLockForChange(const char* name, intptr_t* lock, int* error);
// Gives the lock up (closing what it held open); -1 is ignored.
void ReleaseChangeLock(intptr_t lock);

// What tells one state of a file from another: a file renamed into its
// place, or a write to it, changes it.
struct FileVersion {
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t modified;  // nanoseconds (100 ns ticks on Windows)
};
// 0 or the system's error code.
int QueryFileVersion(const char* name, FileVersion* out);

// ---- Walking input trees

enum class NodeKind { missing, file, directory, link, other };
struct NodeInfo {
  NodeKind kind;
  uint64_t device;      // device and inode tell one directory from another
  uint64_t inode;
  uint64_t size;
  const char* typeName;  // what an `other` node is: "FIFO", "socket", "device"
};
// Describes name itself (a link as a link), or with followLinks what it
// leads to. Returns 0 or the error code (kind is then `missing`).
int InspectNode(const char* name, bool followLinks, NodeInfo* out);
// Calls each(user, name) for every name in the directory, host form, without
// "." and "..", in no particular order. Returns 0, or the error code of
// opening or reading the directory.
int ListDirectoryNames(const char* directory, void (*each)(void* user, const char* name), void* user);
// Opens the file and reads it through: 0 when that works, the error code
// otherwise. Tells why a file could not be archived.
int ProbeReadable(const char* name);
// 1 when this process can open the file for reading: it is opened and
// closed at once, without a read (never waiting on a FIFO or device). 0
// otherwise.
int MayReadFile(const char* name);
// The system's sentence for an error code.
const char* ErrorText(int code);
// The error code the last failing system call of this thread left (0 for
// none since ClearSystemError): the reason behind a failure that a library
// reports only as a result code.
int LastSystemError();
void ClearSystemError();
// Bytes this process may still write on the file system that holds path
// (a file or directory). 0 or the error code.
int QueryFreeSpace(const char* path, uint64_t* bytes);
// The largest file this process may write (ulimit -f); UINT64_MAX when unlimited.
uint64_t FileSizeLimit();

// ---- Temporary directories

// A directory only its owner can enter. 0 or the system's error code (EEXIST
// when the name is taken).
int MakePrivateDirectory(const char* name);
// Gives to the permission bits of from. 0 or the system's error code.
int CopyFileMode(const char* from, const char* to);
// A number that other processes drawing at the same moment do not share.
uint32_t DrawRandomNumber();

// ---- Memory

// Zeroed memory for a table read at random positions (the match finders'
// chains and heads). With hugePages every page is written, and so resident,
// at once (no later fault over a shared zero page, which in a process with
// several threads costs every processor a translation flush), and where the
// system has huge pages the block is aligned to them and marked for them,
// which spares most address translation misses; without, pages come as
// they are first touched. Null when memory is short; released with
// ReleaseTableMemory.
void* AllocateTableMemory(size_t bytes, bool hugePages);
void ReleaseTableMemory(void* p);

// ---- Processes

int CurrentProcessId();
// 0 when no process of this id runs; 1 when one does, or when that cannot
// be told (another user's).
int IsProcessRunning(int pid);
// 1 when name is a directory, not a link, that belongs to this user.
int IsOwnDirectory(const char* name);

// ---- Processors

// How many processors this process may run on (its affinity mask); at least 1.
int CountUsableProcessors();
