// RAR 5 archives: the writers' loop with RAR 5's own marker, main and end
// headers and its per-entry step.
#include "update/write_rar5.h"

#include <vector>

#include "common/archive_format.h"
#include "compress/encoder.h"
#include "format/host_encoder.h"
#include "format/rar5_entry.h"
#include "format/rar5_headers.h"
#include "interface/archive_output.h"
#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "update/write_archive.h"

namespace {

void EncodeRar5Start(bool solid, std::vector<uint8_t>& out) {
  AppendRar5Marker(out);
  AppendRar5MainHeader(out, solid);
}

bool WriteRar5End(ArchiveContext& context) {
  std::vector<uint8_t> end;
  AppendRar5EndHeader(end);
  return ArchiveWrite(context, end.data(), static_cast<int32_t>(end.size()));
}

EntryResult AddRar5Entry(ArchiveContext& context, const char* sourcePath, const char* storedName,
                         const EntryChain& chain) {
  return AddRar5Path(context, sourcePath, storedName, chain.chainStart);
}

// The window of a solid chain need be no larger than all its files.
void SurveyRar5Chain(ArchiveContext& context, const WriteList& list) {
  Encoder* const enc = HostEncoder(context);
  if (enc == nullptr) return;
  uint64_t total = 0;
  for (const WriteNode* node = list.head; node != nullptr; node = node->next) {
    EntryStat entry{};
    if (QueryEntry(node->sourcePath, context.followLinks != 0, &entry) == 0 && !entry.directory) total += entry.size;
  }
  // A file that grows meanwhile only finds less of the chain in reach.
  enc->settings.chainBytes = total;
}

constexpr WriterSteps kRar5Steps{kRar5Format, 0, AddRar5Entry, nullptr, EncodeRar5Start, WriteRar5End,
                                 SurveyRar5Chain};

// RAR 5 comments are not written yet: a comment is refused rather than lost.
bool CanWriteRar5(ArchiveContext& context) {
  if (context.newArchiveComment.empty()) return true;
  SetStatus(context, status::notSupported);
  return false;
}

}  // namespace

void WriteRar5(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head) {
  if (CanWriteRar5(context)) WriteArchive(context, list, head, kRar5Steps, false);
}

void WriteRar5Solid(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head) {
  if (CanWriteRar5(context)) WriteArchive(context, list, head, kRar5Steps, true);
}
