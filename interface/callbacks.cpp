/*
 * Calls the procedures the host registered in context.callbacks, handing each its stored host
 * value first, and copes with those not registered. Names are converted into local copies before
 * the call, so the host sees its own code page and the plug-in's UTF-8 strings stay as they are. A
 * cancel is recorded through SetStatus, which keeps an earlier failure if there is one.
 */
#include "interface/callbacks.h"

#include "interface/context.h"
#include "interface/host_strings.h"
#include "interface/status.h"
#include "platform/platform.h"

void NotifyFileName(ArchiveContext& context, const char* fromName, const char* toName) {
  const auto& cb = context.callbacks.fileName;
  if (cb.proc == nullptr) return;
  char from[kHostStringSize];
  char to[kHostStringSize];
  WriteHostString(fromName, from, sizeof from);
  WriteHostString(toName, to, sizeof to);
  cb.proc(cb.host, from, to);
}

bool ReportProgress(ArchiveContext& context, int32_t percent, int32_t byteCount) {
  const auto& cb = context.callbacks.progress;
  // Only a registered callback that answers 0 cancels.
  if (cb.proc == nullptr || cb.proc(cb.host, percent, byteCount) != 0) return true;
  SetStatus(context, status::cancelled);
  return false;
}

void SignalHost(ArchiveContext& context, uint64_t size, int32_t code) {
  const auto& cb = context.callbacks.signal;
  // The size goes over as two halves, low one first: 0x100000002 becomes 2 and 1.
  if (cb.proc != nullptr)
    cb.proc(cb.host, static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32), code);
}

ReplaceAnswer AskHostToReplace(ArchiveContext& context, FileDescription* existing, FileDescription* replacing,
                               const char* diskName) {
  const auto& cb = context.callbacks.okToReplace;
  if (cb.proc == nullptr) return kReplace;
  // The host gets copies, because writing the converted names into the originals would destroy the
  // names the caller still holds.
  FileDescription shownExisting = *existing;
  FileDescription shownReplacing = *replacing;
  WriteHostString(existing->name, shownExisting.name, sizeof shownExisting.name);
  WriteHostString(replacing->name, shownReplacing.name, sizeof shownReplacing.name);
  switch (cb.proc(cb.host, &shownExisting, &shownReplacing)) {
    case 0: {
      uint32_t attributes = 0;
      // The other attribute bits are kept, and nothing is changed when the query fails.
      if (QueryAttributes(diskName, &attributes) == 0 && (attributes & kAttrReadOnly))
        ChangeAttributes(diskName, attributes & ~kAttrReadOnly);
      return kReplace;
    }
    case 1: return kSkipFile;
    case 2: SetStatus(context, status::cancelled); return kCancelAll;
    default: return kReplace;
  }
}

MissingFileAnswer AskHostToSkip(ArchiveContext& context, const char* fileName) {
  const auto& cb = context.callbacks.skipFile;
  if (cb.proc == nullptr) {
    SetStatus(context, status::fileError);
    return kStopWriting;
  }
  char shown[kHostStringSize];
  WriteHostString(fileName, shown, sizeof shown);
  int32_t answer = cb.proc(cb.host, shown);
  if (answer == 1) return kLeaveOut;
  if (answer == 2) SetStatus(context, status::cancelled);
  return kStopWriting;
}
