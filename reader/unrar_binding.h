// The reading library, loaded from the plug-in's own directory for each
// listing, extraction or test, bound by name and freed again afterwards.
#pragma once
#include "unrar/unrar.h"

struct UnrarFunctions {
  void*(UNRAR_CALL* openArchive)(RAROpenArchiveData* data);
  int(UNRAR_CALL* closeArchive)(void* handle);
  int(UNRAR_CALL* readHeader)(void* handle, RARHeaderData* header);
  int(UNRAR_CALL* readHeaderEx)(void* handle, RARHeaderDataEx* header);
  int(UNRAR_CALL* processFile)(void* handle, int operation, const char* destPath, const char* destName);
  void(UNRAR_CALL* setCallback)(void* handle, UNRARCALLBACK callback, RAR_LPARAM userData);
  void(UNRAR_CALL* setChangeVolProc)(void* handle, CHANGEVOLPROC proc);
  void(UNRAR_CALL* setProcessDataProc)(void* handle, PROCESSDATAPROC proc);
  void(UNRAR_CALL* setPassword)(void* handle, const char* password);
  int(UNRAR_CALL* getDllVersion)();
};

// Valid between a successful BindUnrar and the matching ReleaseUnrar.
extern UnrarFunctions unrar;

// Loads and binds the library: 1 on success; 0 with status 2 when the file
// cannot be loaded or lacks one of the ten functions.
int BindUnrar();
void ReleaseUnrar();

// Opens archiveName with the bound library in the given mode and registers
// the plug-in's answers to its requests. Null, with the open result mapped,
// on failure; the library stays bound either way.
void* OpenArchiveWithLibrary(unsigned int mode);

// Turn a library result into an archive status (only while the status is 0).
void MapOpenResult(int code);
void MapProcessResult(int code);
