// File primitives: the only way the plug-in touches file contents.
// Names use the host's form (backslash separators). Positions and sizes are
// 32-bit; files of 4 GB and more are outside the supported range.
#pragma once
#include <cstdint>

using FileHandle = intptr_t;
constexpr FileHandle kInvalidHandle = -1;  // all bits set

// Mode "rb" opens for reading, "wb" creates or truncates for writing, "v"
// opens an existing file for writing without truncating. Only the first
// character counts; any other mode gives kInvalidHandle.
FileHandle FileOpen(const char* name, const char* mode);
int32_t FileRead(void* buffer, int32_t count, FileHandle handle);          // bytes, 0 at end, -1 on failure
// Reads from position as FileRead reads; the handle's own position afterwards is unspecified.
int32_t FileReadAt(void* buffer, int32_t count, int64_t position, FileHandle handle);
int32_t FileWrite(const void* buffer, int32_t count, FileHandle handle);   // bytes written, -1 on failure
// Writes at position without moving the handle's own position; bytes written, -1 on failure.
int32_t FileWriteAt(const void* buffer, int32_t count, int64_t position, FileHandle handle);
int32_t FileSeek(FileHandle handle, int32_t distance, int origin);         // origin 0 start, 1 current, 2 end
int32_t FileTell(FileHandle handle);
int32_t FileSize(FileHandle handle);
int FileClose(FileHandle handle);            // 1 when closed
int FileTruncate(FileHandle handle);         // cuts the file at the current position; 1 on success
int FileDelete(const char* name);            // nonzero when deleted
int IsExistingFile(const char* name);        // 1 for an existing non-directory
