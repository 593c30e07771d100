#include "reader/extract.h"

#include <cstring>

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

// Nothing was written for an entry that cannot be created: a link, a file
// or a directory stands in its way, the system refuses its name, or it is a
// link entry that would point outside the output directory. The host hears
// of it through the skip-file callback and may go on with the next entry;
// without one, or with any other answer, the run ends with a file that
// cannot be created.
bool ReportRefusedEntry(ArchiveContext& context, const char* name) {
  if (AskHostToSkip(context, name) == kLeaveOut) return true;
  SetStatus(context, status::fileError);
  return false;
}

// Handles one entry; false ends the loop. statusBefore is the status the
// loop started with: the loop ends when this entry changes it. An entry that
// is not supported sets unsupportedSeen; the status says so once the loop ends.
bool ProcessEntry(LibraryRun& run, void* handle, const RARHeaderDataEx& header, FileMaskList* masks,
                  int32_t statusBefore, bool& unsupportedSeen) {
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
  int path = BuildExtractPath(context, name, destination, sizeof destination);
  bool placed = path == 1;
  char shown[kDestinationSize + 1];
  shown[0] = '\\';
  memcpy(shown + 1, name, strlen(name) + 1);
  NotifyFileName(context, shown, placed ? destination : "");
  // A name that is nothing but separators, drives and dots has no place
  // inside the output directory: extraction passes it over, a test checks it.
  bool extracting = context.testMode == 0;
  int decision = extracting && placed ? ConfirmOverwrite(context, header, name, destination) : kExtract;
  if (decision == kCancel) {
    SetStatus(context, status::cancelled);
    return false;
  }
  // The library walks what follows the output directory without following
  // links; the output directory itself is the host's to choose.
  static wchar_t target[kDestinationSize];
  static wchar_t root[kDestinationSize];
  const char* base = context.outputPath[0] != '\0' ? context.outputPath : ".\\";
  bool named = placed && WideSystemName(destination, target, kDestinationSize) &&
               WideSystemName(base, root, kDestinationSize);
  // A rebuild's extraction into the plug-in's own directory must lose no
  // entry: there any entry that cannot be created ends the run.
  const bool mayLeaveOut = context.privateExtraction == 0;
  if (extracting && decision == kExtract && (path == kTooLong || (placed && !named))) {
    if (!mayLeaveOut) {
      SetStatus(context, status::fileError);
      return false;
    }
    // The file cannot be created under its name: its data is passed over
    // (a solid chain still decodes it) and the host told.
    int skipped = unrar.processFile(handle, RAR_SKIP, nullptr, nullptr);
    if (skipped != 0) {
      MapProcessResult(context, skipped);
      return false;
    }
    return ReportRefusedEntry(context, name) && context.archiveStatus == statusBefore;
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
    const int operation = context.privateExtraction != 0 ? RAR_EXTRACT_PRIVATE : RAR_EXTRACT;
    result = extracting ? unrar.processFileW(handle, operation, root, target)
                        : unrar.processFile(handle, RAR_TEST, nullptr, nullptr);
  }
  // Data the library cannot decode or decipher (entries of the newer cipher)
  // is passed over: the entries beside it are still extracted, and the loop
  // ends with "not supported".
  if (result == ERAR_UNKNOWN_FORMAT) {
    unsupportedSeen = true;
    return true;
  }
  if (result == ERAR_EREFERENCE || (extracting && mayLeaveOut && result == ERAR_ECREATE)) return ReportRefusedEntry(context, name) && context.archiveStatus == statusBefore;
  MapProcessResult(context, result);
  return result == 0 && context.archiveStatus == statusBefore;
}

}  // namespace

void ExtractEntries(ArchiveContext& context, FileMaskList* masks) {
  if (context.volumeArchive == 0) {
    // A failure of this pass (damage further on) does not stop the
    // extraction: the entries in front of the damage are still extracted.
    uint64_t total = TotalUnpackedSize(context, masks);
    SignalHost(context, total, context.testMode ? kSignalTestTotal : kSignalExtractTotal);
  }
  int32_t statusBefore = context.archiveStatus;
  bool unsupportedSeen = false;
  int code = VisitEntryHeaders(context, RAR_OM_EXTRACT,
                               [masks, statusBefore, &unsupportedSeen](LibraryRun& run, void* handle,
                                                                       const RARHeaderDataEx& header) {
                                 return ProcessEntry(run, handle, header, masks, statusBefore, unsupportedSeen);
                               });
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
  ExtractEntries(context, &all);
  context.testMode = 0;
  DoneFileMaskList(&all);
}
