// One change of an archive at a time. A change of an existing archive holds
// the change lock from before it reads the archive until the new archive has
// replaced it; a second change waits for it. Readers take no lock.
#pragma once
#include <cstdint>

#include "interface/context.h"

// The lock held for one change; released by ReleaseArchiveLock.
struct ArchiveLock {
  intptr_t handle = -1;
};

// Takes the lock on the context's archive, waiting while another change holds it. The
// host's warning callback is asked at once whether to wait
// (kWarningArchiveBusy) and told when the wait passes a second
// (kWarningStillWaiting); any answer but 0 gives up with status 9971. On a
// file system that keeps no locks the change goes on unlocked. false with
// the status set.
bool TakeArchiveLock(ArchiveContext& context, ArchiveLock* lock);
void ReleaseArchiveLock(ArchiveLock* lock);
