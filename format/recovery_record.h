// The recovery record: a sub-block (type 0x77) of our own kind after the
// entries that protects every byte before it. The bytes are cut into
// sectors; each has a CRC-32 in the record's table, and sector s belongs to
// group s mod G, whose R parity sectors (format/reed_solomon.h) rebuild any
// R lost sectors of the group. Consecutive sectors fall into different
// groups, so a burst of up to G * R sectors costs each group at most R.
//
// Block: the sub-block header (22 bytes: the common 7, ADD_SIZE, our
// subtype, level 0 and the tag "rarfmtRR"), then the table, the G * R
// parity sectors (row j of group g at j * G + g), the table again and a
// footer (the table's size and "rarfmtRE") by which the record is found
// from the end. The table: "rarfmtRT", version, sector size, protected size,
// data sectors, G, R, a CRC-32 per data sector, one per parity sector, and
// its own CRC-32. Readers skip the block: it is a sub-block of a type none
// of them knows, marked skippable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct RecoveryLayout {
  uint32_t sectorSize = 0;
  uint64_t protectedSize = 0;  // bytes before the block
  uint32_t dataSectors = 0;
  uint32_t groups = 0;
  uint32_t parityPerGroup = 0;
  uint32_t ParitySectors() const { return groups * parityPerGroup; }
  uint64_t TableSize() const;
  uint64_t BlockSize() const;  // header, two tables, parity and footer
};

constexpr int kDefaultRecoveryPercent = 3;
constexpr size_t kRecoveryHeaderSize = 22;

// The layout for protectedSize bytes with parity of percent (1..100) of
// them, or, with percent 0, of at least parityBytes.
RecoveryLayout PlanRecovery(uint64_t protectedSize, int percent, uint64_t parityBytes);

// Makes the record from the protected bytes fed in order.
struct RecoveryEncoder {
  RecoveryLayout layout;
  std::vector<uint8_t> parity;     // ParitySectors() * sectorSize
  std::vector<uint32_t> crcs;      // per data sector, then per parity sector
  std::vector<uint8_t> sector;     // the sector being filled
  uint32_t next = 0;               // index of that sector
};
void StartRecovery(RecoveryEncoder* encoder, const RecoveryLayout& layout);
void FeedRecovery(RecoveryEncoder* encoder, const uint8_t* data, size_t size);
// The whole block, once protectedSize bytes were fed.
std::vector<uint8_t> FinishRecovery(RecoveryEncoder* encoder);

// A block header that is ours (the header reader's record of a sub-block).
bool IsRecoveryHeader(const uint8_t* header, size_t size);

// A record found in a file (size bytes from position base): its layout and
// the sector CRCs of a table that checks and lies where the layout puts it.
// False when there is none.
bool FindRecoveryRecord(const uint8_t* file, size_t size, RecoveryLayout* layout, std::vector<uint32_t>* crcs,
                        uint64_t base = 0);

struct RecoveryRepair {
  uint32_t damagedSectors = 0;     // data and parity sectors whose CRC failed
  uint32_t unrecoverableGroups = 0;
  bool repaired = false;           // the file is whole again
};
// Rebuilds file (protected bytes, then the block) in place from the record:
// damaged sectors come back, the block's own bytes are written anew. The
// file is brought to the size the record says first (missing bytes are
// damage). With unrecoverable groups nothing is repaired.
RecoveryRepair RepairFromRecord(std::vector<uint8_t>* file, const RecoveryLayout& layout,
                                const std::vector<uint32_t>& crcs);
