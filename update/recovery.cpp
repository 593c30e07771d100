// The recovery record as a step of its own: a rewrite of the archive that
// leaves our old records out and appends a new one over the result.
#include "update/recovery.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "common/little_endian.h"
#include "format/header_reader.h"
#include "format/recovery_record.h"
#include "interface/archive_output.h"
#include "interface/context.h"
#include "interface/status.h"
#include "update/archive_rewrite.h"

namespace {

// Renews, removes and measures an archive's recovery record. RewriteArchive does the copying:
// DropOwnRecords tells it which blocks to leave out, and AppendRecord, handed over as a callback,
// reads the temporary archive and writes a new record after it. RecoveryPercentOf stands apart and
// needs only the end of the file; StripRecoveryRecord asks it first, to avoid a needless rewrite.
BlockEdit DropOwnRecords(const ArcFileEntry& r, const std::vector<uint8_t>& header) {
  BlockEdit edit;
  if (r.blockType == kBlockSub && IsRecoveryHeader(header.data(), header.size())) edit.kind = BlockEdit::drop;
  return edit;
}

// Reads the temporary archive back and appends the record over it.
bool AppendRecord(ArchiveContext& context, const char* tempArchive, int64_t size, int percent, uint64_t parityBytes) {
  const RecoveryLayout layout = PlanRecovery(static_cast<uint64_t>(size), percent, parityBytes);
  // Tested before the archive is read, so a result too large for 32-bit positions fails before any
  // of the record is written.
  if (static_cast<uint64_t>(size) + layout.BlockSize() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    SetStatus(context, status::fileError);  // beyond the 32-bit positions of the format's writers
    return false;
  }
  RecoveryEncoder encoder;
  StartRecovery(&encoder, layout);
  FileHandle reader = FileOpen(tempArchive, "rb");
  if (reader == kInvalidHandle) {
    SetStatus(context, status::fileError);
    return false;
  }
  // The encoder takes the archive in order in pieces of 1 MiB, so the file is not held in memory
  // whole.
  std::vector<uint8_t> buffer(1 << 20);
  int64_t left = size;
  while (left > 0) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
    // A short read leaves left above zero, which becomes the file error once the reader is closed.
    if (FileRead(buffer.data(), want, reader) != want) break;
    FeedRecovery(&encoder, buffer.data(), static_cast<size_t>(want));
    left -= want;
  }
  FileClose(reader);
  if (left != 0) {
    SetStatus(context, status::fileError);
    return false;
  }
  const std::vector<uint8_t> block = FinishRecovery(&encoder);
  if (!ArchiveWrite(context, block.data(), static_cast<int32_t>(block.size()))) {
    SetStatus(context, status::shortWrite);
    return false;
  }
  return true;
}

}  // namespace

void AddRecoveryRecord(ArchiveContext& context, int percent, uint64_t parityBytes) {
  RewriteArchive(context, nullptr, DropOwnRecords,
                 [percent, parityBytes](ArchiveContext& c, const char* temp, int64_t size) {
                   return AppendRecord(c, temp, size, percent, parityBytes);
                 });
}

void StripRecoveryRecord(ArchiveContext& context) {
  const int percent = RecoveryPercentOf(context.archiveName);
  if (percent < 0) SetStatus(context, status::fileError);
  // Zero leaves without touching the status or the file; -1 leaves with the file error set just
  // above.
  if (percent <= 0) return;
  RewriteArchive(context, nullptr, DropOwnRecords);
}

int RecoveryPercentOf(const char* archiveName) {
  FileHandle h = FileOpen(archiveName, "rb");
  if (h == kInvalidHandle) return -1;
  const int32_t size = FileSize(h);
  // The footer and the table before it are all a layout needs.
  int percent = size < 0 ? -1 : 0;
  // The last 12 bytes hold a little-endian length n and the eight-character mark; the n bytes
  // before them are the table.
  uint8_t footer[12];
  if (size >= 12) {
    if (FileSeek(h, size - 12, 0) != size - 12 || FileRead(footer, 12, h) != 12) percent = -1;
  }
  const uint32_t n = le::Load32(footer);
  // The limit of 1048576 keeps a damaged length from asking for a huge buffer, and n + 12 <= size
  // keeps the start of the tail inside the file. With size 1000 and n 200, 212 bytes are read from
  // offset 788.
  if (percent == 0 && size >= 12 && memcmp(footer + 4, "rarfmtRE", 8) == 0 && n <= 1u << 20 &&
      static_cast<int64_t>(n) + 12 <= size) {
    std::vector<uint8_t> tail(n + 12);
    const int32_t at = size - static_cast<int32_t>(tail.size());
    // The share is rounded to the nearest percent: 3 parity sectors for 40 data sectors give (300
    // + 20) / 40 = 8. A result of 0 is raised to 1, because 0 means no record.
    RecoveryLayout layout;
    std::vector<uint32_t> crcs;
    if (FileSeek(h, at, 0) != at || FileRead(tail.data(), static_cast<int32_t>(tail.size()), h) != static_cast<int32_t>(tail.size()))
      percent = -1;
    else if (FindRecoveryRecord(tail.data(), tail.size(), &layout, &crcs, static_cast<uint64_t>(at)))
      percent = static_cast<int>(std::max<uint64_t>(1, (100ull * layout.ParitySectors() + layout.dataSectors / 2) / layout.dataSectors));
  }
  FileClose(h);
  return percent;
}
