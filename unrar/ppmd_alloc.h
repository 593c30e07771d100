// The PPM model's memory: one block of the size the stream names. Raw
// symbols (the text) grow up from its start; contexts and symbol tables are
// 12-byte units handed out from the top, kept on free lists by size, and
// glued together when the lists run dry. Where a unit goes decides when the
// memory is full and the model restarts, so encoder and decoder must place
// them alike: the order of every list operation here is part of the format.
//
// Objects in the block refer to each other by 32-bit offsets from its start;
// offset 0 is never an object (the text starts there and is referred to
// only from one byte on), so it serves as "none".
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#if defined(__GNUC__)
// The block holds units of several kinds at the same places over time.
#define UNRAR_PPMD_MAY_ALIAS __attribute__((may_alias))
#else
#define UNRAR_PPMD_MAY_ALIAS
#endif

namespace unrar::ppmd {

constexpr uint32_t kUnitSize = 12;
constexpr unsigned kIndexes = 38;  // free-list size classes, 1..128 units

struct UnitTables {
  uint8_t indexToUnits[kIndexes];
  uint8_t unitsToIndex[128];  // smallest class of at least N+1 units
};

constexpr UnitTables MakeUnitTables() {
  UnitTables t{};
  unsigned i = 0, units = 1;
  for (; i < 4; i++, units += 1) t.indexToUnits[i] = static_cast<uint8_t>(units);
  for (units++; i < 8; i++, units += 2) t.indexToUnits[i] = static_cast<uint8_t>(units);
  for (units++; i < 12; i++, units += 3) t.indexToUnits[i] = static_cast<uint8_t>(units);
  for (units++; i < kIndexes; i++, units += 4) t.indexToUnits[i] = static_cast<uint8_t>(units);
  for (unsigned n = 0, k = 0; n < 128; n++) {
    if (t.indexToUnits[k] < n + 1) k++;
    t.unitsToIndex[n] = static_cast<uint8_t>(k);
  }
  return t;
}

inline constexpr UnitTables kUnitTables = MakeUnitTables();
static_assert(kUnitTables.indexToUnits[kIndexes - 1] == 128);

class SubAllocator {
 public:
  // Owns a block of SIZE bytes (kept when it already has that size).
  // False when the memory cannot be had.
  bool Start(uint32_t size);
  void Stop();
  uint32_t Size() const { return size_; }

  // Empties the block: all text and units free.
  void Init();

  uint8_t* Base() const { return heap_.get(); }
  uint8_t* Text() const { return text_; }
  uint8_t* UnitsStart() const { return unitsStart_; }
  // Appends one raw symbol; the caller restarts the model once the text
  // reaches the units.
  void PutText(uint8_t symbol) { *text_++ = symbol; }
  void UngetText() { text_--; }

  void* AllocContext() {
    if (hiUnit_ != loUnit_) return hiUnit_ -= kUnitSize;
    if (freeList_[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
  }
  void* AllocUnits(unsigned units);
  // Grows a table of OLD units by one unit, moving it when its class changes.
  void* ExpandUnits(void* old, unsigned oldUnits);
  void* ShrinkUnits(void* old, unsigned oldUnits, unsigned newUnits);
  void FreeUnits(void* p, unsigned units) { InsertNode(p, kUnitTables.unitsToIndex[units - 1]); }

 private:
  struct UNRAR_PPMD_MAY_ALIAS Node {
    uint16_t stamp;  // kFreeStamp while gluing
    uint16_t units;
    uint32_t next;
    uint32_t prev;
  };
  static constexpr uint16_t kFreeStamp = 0xFFFF;

  Node* NodeAt(uint32_t offset) const { return reinterpret_cast<Node*>(heap_.get() + offset); }
  uint32_t OffsetOf(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - heap_.get());
  }
  void InsertNode(void* p, unsigned index) {
    NodeAt(OffsetOf(p))->next = freeList_[index];
    freeList_[index] = OffsetOf(p);
  }
  void* RemoveNode(unsigned index) {
    Node* n = NodeAt(freeList_[index]);
    freeList_[index] = n->next;
    return n;
  }
  void SplitBlock(void* p, unsigned oldIndex, unsigned newIndex);
  void GlueFreeBlocks();
  void* AllocUnitsRare(unsigned index);

  std::unique_ptr<uint8_t[]> heap_;
  uint32_t size_ = 0;
  uint8_t* text_ = nullptr;
  uint8_t* unitsStart_ = nullptr;
  uint8_t* loUnit_ = nullptr;
  uint8_t* hiUnit_ = nullptr;
  unsigned glueCount_ = 0;
  uint32_t freeList_[kIndexes] = {};
};

}  // namespace unrar::ppmd
