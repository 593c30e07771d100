// RAR 2.0 archives: the writers' loop with the steps of RAR 2.0 data.
#include "update/write_rar20.h"

#include "common/archive_format.h"
#include "format/add_path.h"
#include "update/write_archive.h"

namespace {

constexpr int32_t kCipher20 = 20;

EntryResult AddRar20Entry(ArchiveContext& context, const char* sourcePath, const char* storedName,
                          const EntryChain& chain) {
  // Solid bit and chain start travel together: 0 and 1 for the first entry, kFlagSolid and 0 after
  // a compressed one in a solid write.
  return AddPath(context, sourcePath, storedName, chain.flags, chain.solidBit, chain.chainStart);
}

// With storeDeferred null, WriteArchive skips the deferred pass, so AddPath must not answer
// deferred for this format.
constexpr WriterSteps kRar20Steps{kRar20Format, kCipher20, AddRar20Entry, nullptr};

}  // namespace

void WriteRar20(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head) {
  WriteArchive(context, list, head, kRar20Steps, false);
}

void WriteRar20Solid(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head) {
  WriteArchive(context, list, head, kRar20Steps, true);
}
