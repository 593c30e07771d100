// One run of the reading library (a listing, an extraction, a test): what
// the binding, the answers to the library's requests and the operation
// share while it lasts.
#pragma once
#include <cstdint>
#include <memory>

#include "unrar/unrar.h"

struct ArchiveContext;

struct UnrarFunctions {
  void*(UNRAR_CALL* openArchive)(RAROpenArchiveData* data);
  int(UNRAR_CALL* closeArchive)(void* handle);
  int(UNRAR_CALL* readHeader)(void* handle, RARHeaderData* header);
  int(UNRAR_CALL* readHeaderEx)(void* handle, RARHeaderDataEx* header);
  int(UNRAR_CALL* processFile)(void* handle, int operation, const char* destPath, const char* destName);
  int(UNRAR_CALL* processFileW)(void* handle, int operation, const wchar_t* destPath, const wchar_t* destName);
  void(UNRAR_CALL* setCallback)(void* handle, UNRARCALLBACK callback, RAR_LPARAM userData);
  void(UNRAR_CALL* setChangeVolProc)(void* handle, CHANGEVOLPROC proc);
  void(UNRAR_CALL* setProcessDataProc)(void* handle, PROCESSDATAPROC proc);
  void(UNRAR_CALL* setPassword)(void* handle, const char* password);
  int(UNRAR_CALL* getDllVersion)();
  // Optional: a library without it cannot hand over a chain's state.
  int(UNRAR_CALL* getChainState)(void* handle, RARChainState* state);
};

// One run of the reading library over the archive (a listing, an
// extraction, a test): the library's functions, the archive context its
// requests are answered for, and how far the run has come.
struct LibraryRun {
  explicit LibraryRun(ArchiveContext& c);
  // A run over another file than the context's archive (a candidate copy).
  LibraryRun(ArchiveContext& c, const char* archive) : context(c), archiveName(archive) {}
  ArchiveContext& context;
  const char* archiveName;  // the file the run opens
  UnrarFunctions unrar{};  // valid between a successful BindUnrar and ReleaseUnrar
  void* module = nullptr;
  uint64_t entryDone = 0;  // the entry being processed: bytes so far and its size
  uint64_t entrySize = 0;
  bool hostStopped = false;  // the host said stop: later requests are refused without asking
  // An extraction's entry destination and output directory as the library's
  // wide names (kDestinationSize characters each), made at its first entry.
  std::unique_ptr<wchar_t[]> wideDestination;
  std::unique_ptr<wchar_t[]> wideOutputDirectory;
};
