// Waiting for the change lock.
#include "update/change_lock.h"

#include <chrono>
#include <thread>

#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

// Takes the archive's change lock by polling: each round tries once, and a busy result sleeps 20
// ms before the next try. The host can give up at two points, the first busy try and the first one
// after a second. A caller ends a successful take with ReleaseArchiveLock.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr auto kQuietWait = std::chrono::seconds(1);  // the wait the host is told of

// The host's answer to a warning; a host without the callback waits.
bool HostAgreesToWait(const ArchiveContext& context, int32_t code) {
  const Callback<WarningProc>& warning = context.callbacks.warning;
  return warning.proc == nullptr || warning.proc(warning.host, code) == 0;
}

}  // namespace

bool TakeArchiveLock(ArchiveContext& context, ArchiveLock* lock) {
  lock->handle = -1;
  // A steady clock, so that setting the system time during the wait does not shift the one-second
  // question.
  const auto start = std::chrono::steady_clock::now();
  bool asked = false;
  bool told = false;
  for (;;) {
    int error = 0;
    switch (TryLockForChange(context.archiveName, &lock->handle, &error)) {
      case LockResult::taken:
      case LockResult::unsupported:
        return true;
      case LockResult::failed:
        SetStatus(context, status::fileError);
        return false;
      case LockResult::busy:
        break;
    }
    if (!asked) {
      asked = true;
      if (!HostAgreesToWait(context, kWarningArchiveBusy)) {
        SetStatus(context, status::archiveBusy);
        return false;
      }
    }
    // The clock started before the first question, so a host that takes 1.5 s to answer it gets
    // the second one in the same round.
    if (!told && std::chrono::steady_clock::now() - start >= kQuietWait) {
      told = true;
      if (!HostAgreesToWait(context, kWarningStillWaiting)) {
        SetStatus(context, status::archiveBusy);
        return false;
      }
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

void ReleaseArchiveLock(ArchiveLock* lock) {
  ReleaseChangeLock(lock->handle);
  lock->handle = -1;
}
