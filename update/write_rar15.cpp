// RAR 1.5 archives: the writers' loop with the steps of RAR 1.5 data. A
// solid archive is one chain that starts with the first compressed file; a
// file that does not compress is passed over (the compressor rolls back)
// and stored after the chain.
#include "update/write_rar15.h"

#include "common/archive_format.h"
#include "format/add_path.h"
#include "update/write_archive.h"

namespace {

constexpr int32_t kCipher15 = 15;

EntryResult AddRar15Entry(ArchiveContext& context, const char* sourcePath, const char* storedName,
                          const EntryChain& chain) {
  return AddPath(context, sourcePath, storedName, chain.flags, chain.chainStart);
}

constexpr WriterSteps kRar15Steps{kRar15Format, kCipher15, AddRar15Entry, StoreDeferredPath};

}  // namespace

void WriteRar15(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head) {
  WriteArchive(context, list, head, kRar15Steps, false);
}

void WriteRar15Solid(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head) {
  WriteArchive(context, list, head, kRar15Steps, true);
}
