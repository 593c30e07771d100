// Repair: the recovery record first, salvage by scanning where it cannot help.
#include "update/repair.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/rar_blocks.h"
#include "format/block_scan.h"
#include "format/recovery_record.h"
#include "interface/context.h"
#include "interface/host_strings.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "reader/entry_check.h"
#include "update/archive_writer.h"

namespace {

// Builds a repaired copy of a damaged archive under another name, from the whole file held in
// memory. BuildRepairedCopy tries the recovery record first and turns to Salvage when there is
// none or it does not suffice. Salvage puts the sound blocks together, has the entries tested in a
// temporary file, and repeats without those that failed. Both roads end in WriteAndPublish, which
// gives the target its name only once the data is written, and the outcome is left in the
// context's status.
bool ReadWholeFile(const char* name, std::vector<uint8_t>* bytes) {
  FileHandle h = FileOpen(name, "rb");
  if (h == kInvalidHandle) return false;
  const int32_t size = FileSize(h);
  bool read = size >= 0;
  if (read) {
    bytes->resize(static_cast<size_t>(size));
    read = size == 0 || FileRead(bytes->data(), size, h) == size;
  }
  FileClose(h);
  return read;
}

// The bytes under a temporary name beside target; the name in tempName.
// Answers the status (0 when written).
int32_t WriteTemp(const char* target, const std::vector<uint8_t>& bytes, char* tempName, size_t size) {
  int error = 0;
  FileHandle h = CreateTempFileBeside(target, tempName, size, &error);
  if (h == kInvalidHandle) return status::fileError;
  // The sync is tried only after a complete write, and it comes before the file gets its final
  // name, so that name does not appear over data still waiting to reach the disk.
  const bool written = (bytes.empty() || FileWrite(bytes.data(), static_cast<int32_t>(bytes.size()), h) ==
                                             static_cast<int32_t>(bytes.size())) &&
                       SyncFile(h) == 0;
  // The close runs even after a failed write, so the handle is released before the file is
  // deleted; a failed close counts as a failed write.
  const bool closed = FileClose(h) != 0;
  if (!written || !closed) {
    DiscardTempFile(tempName);
    return status::shortWrite;
  }
  return status::ok;
}

// The temporary file under target's name, never over a file; the status.
int32_t Publish(const char* tempName, const char* target) {
  if (PublishNewFile(tempName, target) == 0) return status::ok;
  DiscardTempFile(tempName);
  return status::fileError;
}

// Writes bytes to target through a temporary file; false with the status set.
bool WriteAndPublish(ArchiveContext& context, const char* target, const std::vector<uint8_t>& bytes) {
  char tempName[kPathSize + 32];
  // WriteTemp and Publish each delete the temporary file when they fail, so nothing is left to
  // clean up here.
  int32_t result = WriteTemp(target, bytes, tempName, sizeof tempName);
  if (result == status::ok) result = Publish(tempName, target);
  if (result == status::ok) return true;
  SetStatus(context, result);
  return false;
}

// Tells the host what was lost; false when it cancelled.
bool NameLoss(ArchiveContext& context, const std::string& what) {
  const auto& cb = context.callbacks.skipFile;
  if (cb.proc == nullptr) return true;
  // Only the answer 2 cancels; any other answer, like a missing callback, lets the salvage go on.
  if (cb.proc(cb.host, what.c_str()) == 2) {
    SetStatus(context, status::cancelled);
    return false;
  }
  return true;
}

std::vector<uint8_t> Assemble(const std::vector<uint8_t>& file, const BlockScan& scan, const std::vector<bool>& keep) {
  // Everything in front of the main header is taken over as it stands, the marker included.
  std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<ptrdiff_t>(scan.mainOffset));
  if (scan.mainChecks) {
    out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(scan.mainOffset),
               file.begin() + static_cast<ptrdiff_t>(scan.mainOffset + scan.mainSize));
  } else {
    // A main header of its own; solid when an entry says it continues a stream.
    bool solid = false;
    // Looks at all scanned blocks, even those keep has dropped, so the header stays the same from
    // one round to the next.
    for (const ScannedBlock& b : scan.blocks) solid = solid || (b.type == rar_block::kFileType && (b.flags & 0x0010));
    uint8_t start[kArchiveStartSize];
    EncodeArchiveStart(solid, start);
    // Skips the marker of the fresh start, since the one from the file is already in out.
    out.insert(out.end(), start + sizeof rar_block::kMarker, start + kArchiveStartSize);
  }
  for (size_t i = 0; i < scan.blocks.size(); i++) {
    if (!keep[i]) continue;
    const ScannedBlock& b = scan.blocks[i];
    out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(b.offset),
               file.begin() + static_cast<ptrdiff_t>(b.offset + b.size));
  }
  return out;
}

// Salvage: the blocks that check, then only the entries whose data checks
// too (tested until nothing more drops out: an entry of a solid stream
// needs the ones before it).
void Salvage(ArchiveContext& context, const std::vector<uint8_t>& file, const char* target) {
  const BlockScan scan = ScanBlocks(file.data(), file.size());
  if (scan.mainOffset == 0) {
    SetStatus(context, status::notRar);
    return;
  }
  std::vector<bool> keep(scan.blocks.size(), true);
  for (size_t i = 0; i < scan.blocks.size(); i++) {
    const ScannedBlock& b = scan.blocks[i];
    // Our record described the damaged archive; salvage ends without one.
    if (b.type == 0x77 && IsRecoveryHeader(file.data() + b.offset, b.size)) keep[i] = false;
  }
  char tempName[kPathSize + 32];
  std::vector<uint8_t> candidate;
  // If A and C pass and B fails, the next round assembles and tests A and C alone. The loop ends
  // early when a round drops nothing, and candidate is then exactly what was just tested.
  for (int round = 0; round < 64; round++) {
    candidate = Assemble(file, scan, keep);
    if (const int32_t result = WriteTemp(target, candidate, tempName, sizeof tempName)) {
      SetStatus(context, result);
      return;
    }
    const std::vector<bool> checks = CheckEachEntry(context, tempName);
    DiscardTempFile(tempName);
    bool dropped = false;
    // Counts the file blocks that went into the candidate, to match the order of checks: with A
    // kept, B dropped earlier and C kept, A is entry 0 and C is entry 1.
    size_t entry = 0;
    for (size_t i = 0; i < scan.blocks.size(); i++) {
      if (!keep[i] || scan.blocks[i].type != rar_block::kFileType) continue;
      // An entry without an answer counts as failed.
      if (entry >= checks.size() || !checks[entry]) {
        keep[i] = false;
        dropped = true;
      }
      // Also advances past an entry dropped just now, because it was still part of the tested
      // candidate.
      entry++;
    }
    if (!dropped) break;
  }
  bool lost = !scan.passedOver.empty();
  for (const auto& [offset, length] : scan.passedOver) {
    char what[96];
    snprintf(what, sizeof what, "(%llu damaged bytes at offset %llu)", static_cast<unsigned long long>(length),
             static_cast<unsigned long long>(offset));
    // The losses are named before the target is written, so a host that cancels here gets no
    // target file.
    if (!NameLoss(context, what)) return;
  }
  for (size_t i = 0; i < scan.blocks.size(); i++) {
    // Only file blocks count as losses; leaving out the old recovery record is not reported and
    // does not make the result damaged.
    if (keep[i] || scan.blocks[i].type != rar_block::kFileType) continue;
    lost = true;
    if (!NameLoss(context, scan.blocks[i].name)) return;
  }
  // The damaged status is set only after the target is published, so it comes with a usable file;
  // when writing fails, the status set by WriteAndPublish stays.
  if (WriteAndPublish(context, target, candidate) && lost) SetStatus(context, status::damaged);
}

}  // namespace

void DefaultRepairName(const char* archiveName, char* out, int size) {
  const char* slash = strrchr(archiveName, '/');
  const char* dot = strrchr(archiveName, '.');
  // `a/b.rar` gives `a/b.repaired.rar`. A dot in a directory name or at the very start is not an
  // extension: `d.x/file` gives `d.x/file.repaired`.
  if (dot == nullptr || (slash != nullptr && dot < slash) || dot == archiveName) dot = archiveName + strlen(archiveName);
  snprintf(out, static_cast<size_t>(size), "%.*s.repaired%s", static_cast<int>(dot - archiveName), archiveName, dot);
}

void BuildRepairedCopy(ArchiveContext& context, const char* target) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(context.archiveName, &file)) {
    SetStatus(context, status::fileError);
    return;
  }
  // Refusing a taken name here saves the repair work; Publish still covers a name taken later.
  if (IsExistingFile(target) || IsSymbolicLink(target)) {
    SetStatus(context, status::fileError);
    return;
  }
  RecoveryLayout layout;
  std::vector<uint32_t> crcs;
  if (FindRecoveryRecord(file.data(), file.size(), &layout, &crcs)) {
    // Works on a copy, because Salvage needs the bytes as they were read if the repair does not
    // succeed.
    std::vector<uint8_t> repaired = file;
    if (RepairFromRecord(&repaired, layout, crcs).repaired) {
      WriteAndPublish(context, target, repaired);
      // Returns even when writing failed: the status is set, and Salvage would only write to the
      // same target.
      return;
    }
  }
  Salvage(context, file, target);
}
