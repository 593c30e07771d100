// The reading library, loaded from the plug-in's own directory for each
// listing, extraction or test, bound by name and freed again afterwards.
#pragma once
#include <string>
#include <new>

#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "reader/library_run.h"
#include "unrar/unrar.h"

// Loads and binds the library; false with status 2 when the file cannot be
// loaded or lacks one of the eleven functions.
bool BindUnrar(LibraryRun& run);
void ReleaseUnrar(LibraryRun& run);

// Opens archiveName with the bound library in the given mode and registers
// the plug-in's answers to its requests. Null, with the open result mapped,
// on failure; the library stays bound either way.
// With comment, the archive comment's bytes go there (empty when none).
void* OpenArchiveWithLibrary(LibraryRun& run, unsigned int mode, std::string* comment = nullptr);

// Tells the host's warning callback the system's reason for a read of the
// archive that just failed.
void TellHostArchiveNotRead(ArchiveContext& context);

// Turn a library result into an archive status (only while the status is 0).
void MapOpenResult(int code);
void MapProcessResult(int code);
// The code that ended the headers: the end of the archive is none.
void MapHeaderResult(int code);

// Binds the library, opens the archive in the given mode and hands each
// entry's header to visit(run, handle, header) until visit returns false or the
// headers end; closes the archive and releases the library afterwards.
// Returns the code that ended the headers: 0 when visit stopped, ERAR_END_ARCHIVE
// at the end, -1 when the archive was never opened (the status says why).
constexpr int kDamagedHeadersInARow = 64;
// With pastDamage, a header that does not check is told to the host
// (kWarningHeaderDamaged) and the headers go on where the library finds the
// next one that checks; the run still ends as damaged.
template <typename Visit>
int VisitEntryHeaders(LibraryRun& run, unsigned int mode, Visit visit, bool pastDamage = false) {
  ArchiveContext& context = run.context;
  if (!BindUnrar(run)) return -1;
  void* handle = OpenArchiveWithLibrary(run, mode);
  if (handle == nullptr) {
    ReleaseUnrar(run);
    return -1;
  }
  // The header record is large (about 16 KB): keep it off the host's stack.
  // Of a link's target only its start is looked at (a Windows drive).
  struct HeaderRecord {
    RARHeaderDataEx header;
    wchar_t linkTargetStart[8];
  };
  std::unique_ptr<HeaderRecord> record(new (std::nothrow) HeaderRecord{});
  RARHeaderDataEx* header = record ? &record->header : nullptr;
  if (header == nullptr) {
    SetStatus(context, status::noMemory);
    run.unrar.closeArchive(handle);
    ReleaseUnrar(run);
    return -1;
  }
  header->RedirName = record->linkTargetStart;
  header->RedirNameSize = sizeof record->linkTargetStart / sizeof record->linkTargetStart[0];
  int code;
  ClearSystemError();
  bool damaged = false;
  int damagedInARow = 0;
  for (;;) {
    code = run.unrar.readHeaderEx(handle, header);
    // A library that cannot go on past the damage answers the same again.
    if (code == ERAR_BAD_DATA && pastDamage && ++damagedInARow <= kDamagedHeadersInARow) {
      damaged = true;
      const Callback<WarningProc>& warning = context.callbacks.warning;
      if (warning.proc != nullptr) warning.proc(warning.host, kWarningHeaderDamaged);
      continue;
    }
    if (code != 0 || !visit(run, handle, *header)) break;
    damagedInARow = 0;
    ClearSystemError();
  }
  if (damaged && code == ERAR_END_ARCHIVE) code = ERAR_BAD_DATA;
  if (code == ERAR_EREAD) TellHostArchiveNotRead(context);
  run.unrar.closeArchive(handle);
  ReleaseUnrar(run);
  return code;
}

// The same over the context's archive.
template <typename Visit>
int VisitEntryHeaders(ArchiveContext& context, unsigned int mode, Visit visit, bool pastDamage = false) {
  LibraryRun run(context);
  return VisitEntryHeaders(run, mode, visit, pastDamage);
}

// Tells the host's warning callback the system's reason for a read of the
// archive that just failed.
void TellHostArchiveNotRead(ArchiveContext& context);

// Turn a library result into an archive status (only while the status is 0).
void MapOpenResult(ArchiveContext& context, int code);
void MapProcessResult(ArchiveContext& context, int code);
// The code that ended the headers: none at the archive's end; damage, a
// read error, enciphered headers without the right password.
void MapHeaderResult(ArchiveContext& context, int code);
