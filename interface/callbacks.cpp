#include "interface/callbacks.h"

#include "interface/context.h"
#include "interface/status.h"

void NotifyFileName(const char* fromName, const char* toName) {
  const auto& cb = context.callbacks.fileName;
  if (cb.proc != nullptr) cb.proc(cb.host, fromName, toName);
}

int ReportProgress(int32_t percent, int32_t byteCount) {
  const auto& cb = context.callbacks.progress;
  if (cb.proc == nullptr || cb.proc(cb.host, percent, byteCount) != 0) return 1;
  SetStatus(status::cancelled);
  return 0;
}

void SignalHost(uint64_t size, int32_t code) {
  const auto& cb = context.callbacks.signal;
  if (cb.proc != nullptr)
    cb.proc(cb.host, static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32), code);
}
