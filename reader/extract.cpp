#include "reader/extract.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "interface/callbacks.h"
#include "interface/context.h"
#include "interface/mask_list.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "reader/extract_path.h"
#include "reader/library_callback.h"
#include "reader/listing.h"
#include "reader/overwrite.h"
#include "reader/unrar_binding.h"

namespace {

// Signal codes: the size of the work ahead.
constexpr int32_t kSignalExtractTotal = 2;
constexpr int32_t kSignalTestTotal = 11;
constexpr int32_t kSignalExtractEntry = 7;
constexpr int32_t kSignalTestEntry = 13;

// A destination in the system's form as the reading library's wide name.
bool WideSystemName(const char* hostName, wchar_t* out, size_t size) {
  char system[kDestinationSize];
  return ToSystemPath(hostName, system, sizeof system) && AnsiToWide(system, out, size);
}

// Nothing was written for an entry: it could not be created (reason: the
// system's error code), or a link stood in its way, or it is a link that
// would point outside the output directory (reason 0). The host hears why
// through the warning callback, then decides through the skip-file callback
// whether the run goes on; without one, or with any other answer, the run
// ends with a file that cannot be created. Unpacking into the plug-in's own
// directory never leaves an entry out: that would lose it from the archive.
bool LeaveOutEntry(ArchiveContext& context, const ExtractionTarget& target, const char* name, int reason) {
  const Callback<WarningProc>& warning = context.callbacks.warning;
  if (warning.proc != nullptr) warning.proc(warning.host, kWarningEntryNotCreated + (reason & 0xFFFF));
  if (target.privateTree) {
    // The rebuild's own tree (a full temporary directory, most often).
    SetStatus(context, status::tempExtractFailed);
    return false;
  }
  if (AskHostToSkip(context, name) == kLeaveOut) return true;
  SetStatus(context, status::fileError);
  return false;
}

bool MakeWideNameBuffers(LibraryRun& run) {
  if (!run.wideDestination) run.wideDestination.reset(new (std::nothrow) wchar_t[kDestinationSize]);
  if (!run.wideOutputDirectory) run.wideOutputDirectory.reset(new (std::nothrow) wchar_t[kDestinationSize]);
  return run.wideDestination && run.wideOutputDirectory;
}

// What a test says of an entry that extraction would refuse for its link.
int LinkRefusalOf(const RARHeaderDataEx& header) {
  switch (header.RedirType) {
    case RAR_REDIR_JUNCTION: return kLinkRefusedWindowsPlace;
    case RAR_REDIR_HARD_LINK:
    case RAR_REDIR_FILE_COPY: return kLinkRefusedMissingEntry;
    case RAR_REDIR_WINDOWS_SYMLINK: {
      // Its target passed inside the test's limits only as a drive or root.
      const wchar_t* t = header.RedirName;
      const bool drive = t != nullptr && t[0] != 0 && t[1] == L':';
      const bool systemForm = t != nullptr && t[0] == L'\\' && t[1] == L'?' && t[2] == L'?' && t[3] == L'\\';
      return drive || systemForm ? kLinkRefusedWindowsPlace : kLinkRefusedOutside;
    }
    default: return kLinkRefusedOutside;
  }
}

bool IsCreationFailure(int result) { return result == ERAR_ECREATE || result == ERAR_EWRITE || result == ERAR_ECLOSE; }

// Handles one entry; false ends the loop. statusBefore is the status the
// loop started with: the loop ends when this entry changes it. An entry that
// is not supported sets unsupportedSeen; the status says so once the loop ends.
bool ProcessEntry(LibraryRun& run, const ExtractionTarget& target, void* handle, const RARHeaderDataEx& header,
                  FileMaskList* masks, int32_t statusBefore, bool& unsupportedSeen) {
  ArchiveContext& context = run.context;
  const UnrarFunctions& unrar = run.unrar;
  char name[kDestinationSize];
  EntryNameOf(header, name, sizeof name);
  if (!MatchesMaskList(name, masks)) {
    int skipped = unrar.processFile(handle, RAR_SKIP, nullptr, nullptr);
    MapProcessResult(context, skipped);
    return skipped == 0 && context.archiveStatus == statusBefore;
  }

  char destination[kDestinationSize];
  int path = BuildExtractPath(target, name, destination, sizeof destination);
  bool placed = path == 1;
  char shown[kDestinationSize + 1];
  shown[0] = '\\';
  memcpy(shown + 1, name, strlen(name) + 1);
  NotifyFileName(context, shown, placed ? destination : "");
  // A name that is nothing but separators, drives and dots has no place
  // inside the output directory: extraction passes it over, a test checks it.
  bool extracting = context.testMode == 0;
  int decision =
      extracting && placed && target.askBeforeReplacing ? ConfirmOverwrite(context, header, name, destination) : kExtract;
  if (decision == kCancel) {
    SetStatus(context, status::cancelled);
    return false;
  }
  // The library walks what follows the output directory without following
  // links; the output directory itself is the host's to choose.
  if (placed && !MakeWideNameBuffers(run)) {
    SetStatus(context, status::noMemory);
    return false;
  }
  wchar_t* const wideDestination = run.wideDestination.get();
  wchar_t* const root = run.wideOutputDirectory.get();
  const char* base = target.outputPath[0] != '\0' ? target.outputPath : ".\\";
  bool named = placed && WideSystemName(destination, wideDestination, kDestinationSize) &&
               WideSystemName(base, root, kDestinationSize);
  if (extracting && decision == kExtract && (path == kTooLong || (placed && !named))) {
    // The file cannot be created under its name: its data is passed over
    // (a solid chain still decodes it) and the host told.
    const int skipped = unrar.processFile(handle, RAR_SKIP, nullptr, nullptr);
    if (skipped != 0) {
      MapProcessResult(context, skipped);
      return false;
    }
    return LeaveOutEntry(context, target, name, ENAMETOOLONG) && context.archiveStatus == statusBefore;
  }

  int result;
  if (decision == kSkip || (extracting && !placed)) {
    result = unrar.processFile(handle, RAR_SKIP, nullptr, nullptr);
  } else {
    uint64_t size = (static_cast<uint64_t>(header.UnpSizeHigh) << 32) | header.UnpSize;
    StartEntryProgress(run, size);
    if (context.volumeArchive == 1) SignalHost(context, size, extracting ? kSignalExtractEntry : kSignalTestEntry);
    // Into the plug-in's own directory a link is kept whatever its target:
    // it is stored again as a link, never followed.
    // The host may opt in to links that lead outside the output directory
    // too; they are made as links, and nothing is written through one.
    // A test refuses what extraction with the same setting refuses.
    const bool anyLink = context.decompression.linkOptions == kLinksOutsideAllowed;
    const int operation = target.privateTree ? RAR_EXTRACT_PRIVATE
                          : anyLink            ? RAR_EXTRACT_ANY_LINK
                                               : RAR_EXTRACT;
    ClearSystemError();
    result = extracting ? unrar.processFileW(handle, operation, root, wideDestination)
                        : unrar.processFile(handle, anyLink ? RAR_TEST_ANY_LINK : RAR_TEST, nullptr, nullptr);
  }
  if (extracting && IsCreationFailure(result)) {
    // A refusal of the library's own, with no system call behind it, is
    // said as an invalid name.
    const int reason = LastSystemError();
    const int fallback = result == ERAR_ECREATE ? EINVAL : EIO;
    return LeaveOutEntry(context, target, name, reason != 0 ? reason : fallback) && context.archiveStatus == statusBefore;
  }
  // Data the library cannot decode or decipher (entries of the newer cipher)
  // is passed over: the entries beside it are still extracted, and the loop
  // ends with "not supported".
  if (result == ERAR_UNKNOWN_FORMAT) {
    unsupportedSeen = true;
    return true;
  }
  if (result == ERAR_EREFERENCE) {
    // The entry's own link is the cause, unless a system call failed (a
    // link in the way; for a copy, other than not finding what it copies):
    // the host hears which kind.
    const int kind = LinkRefusalOf(header);
    const int error = extracting ? LastSystemError() : 0;
    const Callback<WarningProc>& warning = context.callbacks.warning;
    if ((error == 0 || (kind == kLinkRefusedMissingEntry && error == ENOENT)) && warning.proc != nullptr)
      warning.proc(warning.host, kWarningLinkRefused + kind);
    return LeaveOutEntry(context, target, name, 0) && context.archiveStatus == statusBefore;
  }
  if (result == ERAR_EREAD) {
    // The host may take the run up again after this entry; it hears why.
    const int reason = LastSystemError();
    const Callback<WarningProc>& warning = context.callbacks.warning;
    if (warning.proc != nullptr) warning.proc(warning.host, kWarningEntryNotRead + ((reason != 0 ? reason : EIO) & 0xFFFF));
  }
  MapProcessResult(context, result);
  return result == 0 && context.archiveStatus == statusBefore;
}

}  // namespace

void ExtractEntries(ArchiveContext& context, const ExtractionTarget& target, FileMaskList* masks) {
  if (context.volumeArchive == 0) {
    // A failure of this pass (damage further on) does not stop the
    // extraction: the entries in front of the damage are still extracted.
    uint64_t total = TotalUnpackedSize(context, masks);
    SignalHost(context, total, context.testMode ? kSignalTestTotal : kSignalExtractTotal);
  }
  int32_t statusBefore = context.archiveStatus;
  bool unsupportedSeen = false;
  int code = VisitEntryHeaders(context, RAR_OM_EXTRACT,
                               [&target, masks, statusBefore, &unsupportedSeen](LibraryRun& run, void* handle,
                                                                                const RARHeaderDataEx& header) {
                                 return ProcessEntry(run, target, handle, header, masks, statusBefore,
                                                     unsupportedSeen);
                               },
                               true);
  MapHeaderResult(context, code);
  if (unsupportedSeen) SetStatus(context, status::notSupported);
}

void TestArchive(ArchiveContext& context) {
  FileMaskList all{};
  if (!MakeAllFilesList(&all)) {
    SetStatus(context, status::noMemory);
    return;
  }
  context.testMode = 1;
  ExtractEntries(context, HostExtractionTarget(context), &all);
  context.testMode = 0;
  FreeMaskList(&all);
}
