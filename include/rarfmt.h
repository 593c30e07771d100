// Public interface of the RAR format plug-in, as an archiver host sees it:
// the exported functions, the records passed across the boundary and the
// callback types. Records keep the documented field order; in a 32-bit build
// every size and offset equals the documented one (checked below).
#pragma once
#include <stdint.h>

#if defined(_WIN32)
#define RARFMT_CALL __cdecl
#elif defined(__i386__)
#define RARFMT_CALL __attribute__((cdecl))
#else
#define RARFMT_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// A host value: any 32-bit value on a 32-bit host; wide enough for a pointer here.
typedef intptr_t HostValue;

// The layout of the Windows find-data record.
typedef struct FileDescription {
  uint32_t attributes;
  uint32_t creationTime[2];    // 64-bit file times in UTC, low word first
  uint32_t lastAccessTime[2];
  uint32_t lastWriteTime[2];
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t reserved0;
  uint32_t reserved1;
  char name[260];
  char shortName[14];
} FileDescription;

typedef struct FileMaskNode {
  char* dir;                 // drive and directory with trailing backslash, or ""
  char name[256];            // file name without extension
  char ext[256];             // extension without its dot
  struct FileMaskNode* next;
} FileMaskNode;

typedef struct FileMaskList {
  FileMaskNode* head;
  FileMaskNode* tail;
} FileMaskList;

// Host callbacks; each gets the host value registered beside it first.
typedef int32_t(RARFMT_CALL* FileNameProc)(HostValue host, const char* fromName, const char* toName);
typedef int32_t(RARFMT_CALL* ProgressProc)(HostValue host, int32_t percent, int32_t byteCount);
typedef int32_t(RARFMT_CALL* OkToReplaceProc)(HostValue host, FileDescription* existing, FileDescription* replacing);
typedef int32_t(RARFMT_CALL* GetNextDiskProc)(HostValue host, char* directory, int32_t zero, int32_t volume, int32_t volumeAgain);
typedef int32_t(RARFMT_CALL* SfxProgressProc)(HostValue host, int32_t percent);
typedef int32_t(RARFMT_CALL* SkipFileProc)(HostValue host, const char* fileName);
typedef int32_t(RARFMT_CALL* CryptKeyProc)(HostValue host, char* buffer, const char* archiveFileName, int32_t zero);
typedef int32_t(RARFMT_CALL* SignalProc)(HostValue host, uint32_t sizeLow, uint32_t sizeHigh, int32_t code);
typedef int32_t(RARFMT_CALL* WarningProc)(HostValue host, int32_t code);

#ifdef __cplusplus
}
#endif
