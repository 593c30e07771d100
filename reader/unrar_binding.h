// The reading library, loaded from the plug-in's own directory for each
// listing, extraction or test, bound by name and freed again afterwards.
#pragma once
#include <memory>
#include <new>

#include "interface/context.h"
#include "interface/status.h"
#include "unrar/unrar.h"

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
};

// Valid between a successful BindUnrar and the matching ReleaseUnrar.
extern UnrarFunctions unrar;

// Loads and binds the library; false with status 2 when the file cannot be
// loaded or lacks one of the eleven functions.
bool BindUnrar();
void ReleaseUnrar();

// Opens archiveName with the bound library in the given mode and registers
// the plug-in's answers to its requests. Null, with the open result mapped,
// on failure; the library stays bound either way.
void* OpenArchiveWithLibrary(unsigned int mode);

// Binds the library, opens the archive in the given mode and hands each
// entry's header to visit(handle, header) until visit returns false or the
// headers end; closes the archive and releases the library afterwards.
// Returns the code that ended the headers: 0 when visit stopped, ERAR_END_ARCHIVE
// at the end, -1 when the archive was never opened (the status says why).
template <typename Visit>
int VisitEntryHeaders(unsigned int mode, Visit visit) {
  if (!BindUnrar()) return -1;
  void* handle = OpenArchiveWithLibrary(mode);
  if (handle == nullptr) {
    ReleaseUnrar();
    return -1;
  }
  // The header record is large (about 16 KB): keep it off the host's stack.
  std::unique_ptr<RARHeaderDataEx> header(new (std::nothrow) RARHeaderDataEx{});
  if (header == nullptr) {
    SetStatus(status::noMemory);
    unrar.closeArchive(handle);
    ReleaseUnrar();
    return -1;
  }
  int code;
  while ((code = unrar.readHeaderEx(handle, header.get())) == 0) {
    if (!visit(handle, *header)) break;
  }
  unrar.closeArchive(handle);
  ReleaseUnrar();
  return code;
}

// Turn a library result into an archive status (only while the status is 0).
void MapOpenResult(int code);
void MapProcessResult(int code);
// The code that ended the headers: damage, or enciphered headers without
// the right password.
void MapHeaderResult(int code);
