// Recovery records: layout, making and repairing.
#include "format/recovery_record.h"

#include <algorithm>
#include <cstring>

#include "common/checksum.h"
#include "common/little_endian.h"
#include "format/reed_solomon.h"

namespace {

constexpr uint8_t kSubBlockType = 0x77;
constexpr uint16_t kSkippableLongBlock = 0xC000;  // data follows; a reader that does not know it skips it
constexpr uint16_t kOwnSubtype = 0x5252;         // no other writer's sub-block type
constexpr char kHeaderTag[8] = {'r', 'a', 'r', 'f', 'm', 't', 'R', 'R'};
constexpr char kTableTag[8] = {'r', 'a', 'r', 'f', 'm', 't', 'R', 'T'};
constexpr char kFooterTag[8] = {'r', 'a', 'r', 'f', 'm', 't', 'R', 'E'};
constexpr uint8_t kTableVersion = 1;
// Tag 8, version 1, three zero bytes, then six 32-bit words from offset 12; the sector CRCs start
// here.
constexpr size_t kTableFixed = 36;
constexpr size_t kFooterSize = 12;
// Sectors are at least 512 bytes, and large enough that the two tables (8
// bytes a sector) cost at most a quarter of the parity; they double until at
// most this many cover the archive, so a table stays under 256 KB.
constexpr uint32_t kMaxDataSectors = 65536;
constexpr uint32_t kMinSectorSize = 512;
constexpr uint32_t kTableShareOfParity = 4;

uint32_t Crc(const uint8_t* p, size_t n) { return ~CrcUpdate(0xFFFFFFFFu, p, n); }

void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The first two bytes hold the CRC of all that follows them, so it is computed last. Byte 6, the
// high half of the header size, and byte 13, the level, stay zero from the vector's initial fill.
std::vector<uint8_t> EncodeHeader(const RecoveryLayout& layout) {
  std::vector<uint8_t> h(kRecoveryHeaderSize);
  h[2] = kSubBlockType;
  h[3] = static_cast<uint8_t>(kSkippableLongBlock);
  h[4] = static_cast<uint8_t>(kSkippableLongBlock >> 8);
  h[5] = static_cast<uint8_t>(kRecoveryHeaderSize);
  // The size of what follows the header: a block of 4618 bytes stores 4596, as F4 11 00 00.
  const uint64_t data = layout.BlockSize() - kRecoveryHeaderSize;
  for (int i = 0; i < 4; i++) h[static_cast<size_t>(7 + i)] = static_cast<uint8_t>(data >> (8 * i));
  h[11] = static_cast<uint8_t>(kOwnSubtype);
  h[12] = static_cast<uint8_t>(kOwnSubtype >> 8);
  memcpy(h.data() + 14, kHeaderTag, sizeof kHeaderTag);
  const uint16_t crc = HeaderCrc(h.data() + 2, kRecoveryHeaderSize - 2);
  h[0] = static_cast<uint8_t>(crc);
  h[1] = static_cast<uint8_t>(crc >> 8);
  return h;
}

// The same layout and CRCs give the same bytes, since the gap after the version is zero.
// RepairFromRecord relies on this to write both table copies anew instead of mending them.
std::vector<uint8_t> EncodeTable(const RecoveryLayout& layout, const std::vector<uint32_t>& crcs) {
  std::vector<uint8_t> t(kTableFixed + 4 * crcs.size() + 4, 0);
  uint8_t* p = t.data();
  memcpy(p, kTableTag, sizeof kTableTag);
  p[8] = kTableVersion;
  Store32(p + 12, layout.sectorSize);
  Store32(p + 16, static_cast<uint32_t>(layout.protectedSize));
  Store32(p + 20, static_cast<uint32_t>(layout.protectedSize >> 32));
  Store32(p + 24, layout.dataSectors);
  Store32(p + 28, layout.groups);
  Store32(p + 32, layout.parityPerGroup);
  for (size_t i = 0; i < crcs.size(); i++) Store32(p + kTableFixed + 4 * i, crcs[i]);
  Store32(p + t.size() - 4, Crc(p, t.size() - 4));
  return t;
}

std::vector<uint8_t> EncodeFooter(const RecoveryLayout& layout) {
  std::vector<uint8_t> f(kFooterSize);
  Store32(f.data(), static_cast<uint32_t>(layout.TableSize()));
  memcpy(f.data() + 4, kFooterTag, sizeof kFooterTag);
  return f;
}

// The table at p (up to size bytes), when whole and consistent.
bool ParseTable(const uint8_t* p, size_t size, RecoveryLayout* layout, std::vector<uint32_t>* crcs) {
  // The size test comes first so that the fixed fields and the tag can be read. The outputs are
  // written only after the table's own CRC matches, so a failed parse leaves them as they were.
  if (size < kTableFixed + 4 || memcmp(p, kTableTag, sizeof kTableTag) != 0 || p[8] != kTableVersion) return false;
  RecoveryLayout l;
  l.sectorSize = le::Load32(p + 12);
  l.protectedSize = le::Load32(p + 16) | static_cast<uint64_t>(le::Load32(p + 20)) << 32;
  l.dataSectors = le::Load32(p + 24);
  l.groups = le::Load32(p + 28);
  l.parityPerGroup = le::Load32(p + 32);
  // These limits guard the arithmetic and the allocations that follow. The zero test on groups
  // must stand before the division, and the sectors must cover the protected size, or bytes at the
  // end would belong to no sector. The last test keeps the largest group, its data count rounded
  // up, within what the code can address.
  if (l.sectorSize < kMinSectorSize || l.groups == 0 || l.parityPerGroup == 0 || l.dataSectors == 0 ||
      l.dataSectors > kMaxDataSectors || l.groups > l.dataSectors ||
      static_cast<uint64_t>(l.dataSectors) * l.sectorSize < l.protectedSize ||
      (l.dataSectors + l.groups - 1) / l.groups + l.parityPerGroup > kMaxCodeSectors)
    return false;
  // The table's length follows from its own counts, so it must fit in the given bytes before the
  // CRC at its end is read.
  if (l.TableSize() > size) return false;
  const size_t n = static_cast<size_t>(l.TableSize());
  if (Crc(p, n - 4) != le::Load32(p + n - 4)) return false;
  crcs->resize(l.dataSectors + l.ParitySectors());
  for (size_t i = 0; i < crcs->size(); i++) (*crcs)[i] = le::Load32(p + kTableFixed + 4 * i);
  *layout = l;
  return true;
}

// Data sector s of the file, zero beyond its end.
void SectorOf(const std::vector<uint8_t>& file, const RecoveryLayout& l, uint32_t s, uint8_t* out) {
  const uint64_t start = static_cast<uint64_t>(s) * l.sectorSize;
  // With 1000 protected bytes and 512-byte sectors, sector 1 copies bytes 512 to 999 and leaves 24
  // zeros. The limit is the protected size, not the file's, because the recovery block follows
  // directly.
  const uint64_t end = std::min<uint64_t>(start + l.sectorSize, l.protectedSize);
  std::fill(out, out + l.sectorSize, uint8_t{0});
  if (start < end) memcpy(out, file.data() + start, static_cast<size_t>(end - start));
}

}  // namespace

// With 49 data and 2 parity sectors: 36 + 4 * 51 + 4 = 244 bytes.
uint64_t RecoveryLayout::TableSize() const { return kTableFixed + 4ull * (dataSectors + ParitySectors()) + 4; }

uint64_t RecoveryLayout::BlockSize() const {
  return kRecoveryHeaderSize + 2 * TableSize() + static_cast<uint64_t>(ParitySectors()) * sectorSize + kFooterSize;
}

RecoveryLayout PlanRecovery(uint64_t protectedSize, int percent, uint64_t parityBytes) {
  RecoveryLayout l;
  l.protectedSize = protectedSize;
  // This estimate of the parity percentage serves only to choose the sector size. The divisor is
  // at least 1 for an empty input, and the share at least 1 so that the doubling loop below ends.
  const uint64_t share = percent > 0 ? static_cast<uint64_t>(std::min(percent, 100))
                                     : std::max<uint64_t>(1, parityBytes * 100 / std::max<uint64_t>(1, protectedSize));
  // Parity comes to sectorSize * share / 100 bytes per data sector, and 8 table bytes may be at
  // most a quarter of that, hence the bound of 3200. At 3 percent, 512 and 1024 fall short (1536
  // and 3072) and 2048 is taken. The second loop then starts to double beyond 128 MiB.
  l.sectorSize = kMinSectorSize;
  while (l.sectorSize * share < 8 * 100 * kTableShareOfParity) l.sectorSize *= 2;
  while ((protectedSize + l.sectorSize - 1) / l.sectorSize > kMaxDataSectors) l.sectorSize *= 2;
  // An empty input still gets one sector, all padding, so later divisions and loops have something
  // to work on.
  l.dataSectors = static_cast<uint32_t>(std::max<uint64_t>(1, (protectedSize + l.sectorSize - 1) / l.sectorSize));
  uint64_t parity = percent > 0 ? (static_cast<uint64_t>(l.dataSectors) * static_cast<uint64_t>(std::min(percent, 100)) + 99) / 100
                                : (parityBytes + l.sectorSize - 1) / l.sectorSize;
  // At least one parity sector, and no more than there are data sectors, whatever parityBytes asks
  // for.
  parity = std::clamp<uint64_t>(parity, 1, l.dataSectors);
  // Each group's data and parity take at most 254 of the code's 256 elements.
  l.groups = static_cast<uint32_t>((l.dataSectors + parity + 253) / 254);
  // Rounding up per group can add parity. 10 MiB at 3 percent has 5120 data sectors and wants 154
  // parity sectors; that makes 21 groups of 8, so 168. The largest group then has 244 + 8 sectors.
  // Rounding data and parity separately can pass 254 by one, still below 256.
  l.parityPerGroup = static_cast<uint32_t>((parity + l.groups - 1) / l.groups);
  return l;
}

// Parity must start at zero because CodeSector adds each sector's share into it.
void StartRecovery(RecoveryEncoder* e, const RecoveryLayout& layout) {
  e->layout = layout;
  e->parity.assign(static_cast<size_t>(layout.ParitySectors()) * layout.sectorSize, 0);
  e->crcs.clear();
  e->sector.clear();
  e->next = 0;
}

namespace {

// Adds the current sector to every parity row of its group, then empties the buffer for the next
// one. Data is needed only once, so the encoder holds the parity and one sector, not the whole
// input.
void CodeSector(RecoveryEncoder* e) {
  const RecoveryLayout& l = e->layout;
  e->sector.resize(l.sectorSize, 0);  // the last sector is padded with zeros
  const uint64_t start = static_cast<uint64_t>(e->next) * l.sectorSize;
  // The CRC covers the real bytes while the parity covers the padded sector; RepairFromRecord
  // makes the same split. At most protectedSize bytes may be fed, or this subtraction would wrap.
  const size_t real = static_cast<size_t>(std::min<uint64_t>(l.sectorSize, l.protectedSize - start));
  e->crcs.push_back(Crc(e->sector.data(), real));
  // With 21 groups, sector 25 is column 1 of group 4. RepairFromRecord walks the group in the same
  // order, so both sides use the same coefficient.
  const uint32_t group = e->next % l.groups;
  const int column = static_cast<int>(e->next / l.groups);
  for (uint32_t j = 0; j < l.parityPerGroup; j++) {
    uint8_t* row = e->parity.data() + static_cast<size_t>(j * l.groups + group) * l.sectorSize;
    gf256::MultiplyAdd(row, e->sector.data(), l.sectorSize,
                       CauchyCoefficient(static_cast<int>(j), column, static_cast<int>(l.parityPerGroup)));
  }
  e->sector.clear();
  e->next++;
}

}  // namespace

// Takes pieces of any length. The buffer is below a full sector at the start of each pass, since
// CodeSector empties it once full, so take is never zero.
void FeedRecovery(RecoveryEncoder* e, const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t take = std::min(size, e->layout.sectorSize - e->sector.size());
    e->sector.insert(e->sector.end(), data, data + take);
    data += take;
    size -= take;
    if (e->sector.size() == e->layout.sectorSize) CodeSector(e);
  }
}

// Call once for each StartRecovery: parity CRCs are appended to the list, and a second call would
// lengthen the table beyond what the layout says.
std::vector<uint8_t> FinishRecovery(RecoveryEncoder* e) {
  const RecoveryLayout& l = e->layout;
  while (e->next < l.dataSectors) CodeSector(e);  // a partial last sector, or none at all
  // Parity is final only after the last data sector was coded, so its CRCs are taken here. They
  // follow the data CRCs, as the repair's index dataSectors + q expects.
  for (uint32_t q = 0; q < l.ParitySectors(); q++)
    e->crcs.push_back(Crc(e->parity.data() + static_cast<size_t>(q) * l.sectorSize, l.sectorSize));
  const std::vector<uint8_t> table = EncodeTable(l, e->crcs);
  std::vector<uint8_t> block = EncodeHeader(l);
  block.insert(block.end(), table.begin(), table.end());
  block.insert(block.end(), e->parity.begin(), e->parity.end());
  block.insert(block.end(), table.begin(), table.end());
  const std::vector<uint8_t> footer = EncodeFooter(l);
  block.insert(block.end(), footer.begin(), footer.end());
  return block;
}

bool IsRecoveryHeader(const uint8_t* h, size_t size) {
  return size >= kRecoveryHeaderSize && h[2] == kSubBlockType && le::Load16(h + 11) == kOwnSubtype &&
         memcmp(h + 14, kHeaderTag, sizeof kHeaderTag) == 0;
}

// On false, layout and crcs may still hold a table that checked but lay in the wrong place, so the
// caller must go by the return value.
bool FindRecoveryRecord(const uint8_t* file, size_t size, RecoveryLayout* layout, std::vector<uint32_t>* crcs,
                        uint64_t base) {
  // A table counts only where its own layout puts one of its copies: a
  // record carried into another file (behind a program head) covers
  // something else there.
  auto placed = [&](size_t at) {
    // For 100000 protected bytes in 49 data and 2 parity sectors of 2048, the copies belong at
    // 100022 and 100022 + 244 + 4096 = 104362.
    const uint64_t first = layout->protectedSize + kRecoveryHeaderSize;
    const uint64_t second = first + layout->TableSize() + static_cast<uint64_t>(layout->ParitySectors()) * layout->sectorSize;
    return base + at == first || base + at == second;
  };
  // By the footer first, the usual case.
  if (size >= kFooterSize && memcmp(file + size - 8, kFooterTag, sizeof kFooterTag) == 0) {
    const uint64_t n = le::Load32(file + size - kFooterSize);
    // The length comes from the file, so it is tested before the subtraction, which could
    // otherwise wrap.
    if (n + kFooterSize <= size) {
      const size_t at = size - kFooterSize - static_cast<size_t>(n);
      if (ParseTable(file + at, static_cast<size_t>(n), layout, crcs) && placed(at)) return true;
    }
  }
  // Else any table copy that checks, from the end (the last record is the one that counts).
  for (size_t at = size >= kTableFixed ? size - kTableFixed : 0; at-- > 0;) {
    // Each position tried leaves at least 37 bytes, enough for the tag. The second copy is met
    // before the first, so either one can be damaged.
    if (file[at] != static_cast<uint8_t>(kTableTag[0]) || memcmp(file + at, kTableTag, sizeof kTableTag) != 0) continue;
    if (ParseTable(file + at, size - at, layout, crcs) && placed(at)) return true;
  }
  return false;
}

RecoveryRepair RepairFromRecord(std::vector<uint8_t>* file, const RecoveryLayout& l,
                                const std::vector<uint32_t>& crcs) {
  RecoveryRepair result;
  // Missing bytes become zeros and are then judged by their CRCs like other damage; bytes past the
  // block are cut off.
  file->resize(static_cast<size_t>(l.protectedSize + l.BlockSize()), 0);
  const size_t S = l.sectorSize;
  const size_t parityStart = static_cast<size_t>(l.protectedSize + kRecoveryHeaderSize + l.TableSize());
  // Sectors are rebuilt in copies, which keeps the file's own bytes unchanged if some group fails.
  std::vector<std::vector<uint8_t>> data(l.dataSectors, std::vector<uint8_t>(S));
  std::vector<bool> dataLost(l.dataSectors);
  for (uint32_t s = 0; s < l.dataSectors; s++) {
    SectorOf(*file, l, s, data[s].data());
    const size_t real = static_cast<size_t>(std::min<uint64_t>(S, l.protectedSize - static_cast<uint64_t>(s) * S));
    dataLost[s] = Crc(data[s].data(), real) != crcs[s];
    result.damagedSectors += dataLost[s] ? 1 : 0;
  }
  std::vector<bool> parityLost(l.ParitySectors());
  for (uint32_t q = 0; q < l.ParitySectors(); q++) {
    parityLost[q] = Crc(file->data() + parityStart + q * S, S) != crcs[l.dataSectors + q];
    result.damagedSectors += parityLost[q] ? 1 : 0;
  }
  // Group by group; nothing is written until every group is known to come back.
  std::vector<std::vector<uint8_t>> rebuiltParity(l.ParitySectors());
  for (uint32_t g = 0; g < l.groups; g++) {
    std::vector<uint8_t*> dp;
    std::vector<bool> dl;
    // The position in this list is the sector's column in the code, so lost sectors must stay in
    // the list and be flagged, not left out.
    for (uint32_t s = g; s < l.dataSectors; s += l.groups) {
      dp.push_back(data[s].data());
      dl.push_back(dataLost[s]);
    }
    std::vector<uint8_t*> pp;
    std::vector<bool> pl;
    for (uint32_t j = 0; j < l.parityPerGroup; j++) {
      const uint32_t q = j * l.groups + g;
      // The outer vector has its full size already, so the pointers taken here stay valid while
      // later groups are filled.
      rebuiltParity[q].assign(file->begin() + static_cast<ptrdiff_t>(parityStart + q * S),
                              file->begin() + static_cast<ptrdiff_t>(parityStart + (q + 1) * S));
      pp.push_back(rebuiltParity[q].data());
      pl.push_back(parityLost[q]);
    }
    if (!RecoverLostSectors(dp, dl, pp, pl, S)) result.unrecoverableGroups++;
  }
  if (result.unrecoverableGroups > 0) return result;
  for (uint32_t s = 0; s < l.dataSectors; s++) {
    if (!dataLost[s]) continue;
    const uint64_t start = static_cast<uint64_t>(s) * S;
    // Only the real bytes of the last sector go back; its padding would run over the block header
    // at protectedSize.
    const size_t real = static_cast<size_t>(std::min<uint64_t>(S, l.protectedSize - start));
    memcpy(file->data() + start, data[s].data(), real);
  }
  for (uint32_t q = 0; q < l.ParitySectors(); q++) memcpy(file->data() + parityStart + q * S, rebuiltParity[q].data(), S);
  // The block's own bytes as the record says they were.
  const std::vector<uint8_t> header = EncodeHeader(l);
  // Damage to the header, tables or footer is not counted in damagedSectors, but is mended here. A
  // file without damage also passes through and reports repaired.
  const std::vector<uint8_t> table = EncodeTable(l, crcs);
  const std::vector<uint8_t> footer = EncodeFooter(l);
  size_t at = static_cast<size_t>(l.protectedSize);
  memcpy(file->data() + at, header.data(), header.size());
  memcpy(file->data() + at + header.size(), table.data(), table.size());
  memcpy(file->data() + parityStart + l.ParitySectors() * S, table.data(), table.size());
  memcpy(file->data() + file->size() - footer.size(), footer.data(), footer.size());
  result.repaired = true;
  return result;
}
