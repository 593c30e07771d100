#include "unrar/ppmd_alloc.h"

#include <cstring>
#include <new>

namespace unrar::ppmd {

bool SubAllocator::Start(uint32_t size) {
  if (heap_ != nullptr && size_ == size) return true;
  Stop();
  heap_.reset(new (std::nothrow) uint8_t[size]);
  if (heap_ == nullptr) return false;
  size_ = size;
  return true;
}

void SubAllocator::Stop() {
  heap_.reset();
  size_ = 0;
  text_ = unitsStart_ = loUnit_ = hiUnit_ = nullptr;
}

void SubAllocator::Init() {
  std::memset(freeList_, 0, sizeof freeList_);
  // Seven eighths of the block, in whole units, for contexts and tables.
  const uint32_t unitBytes = size_ / 8 / kUnitSize * 7 * kUnitSize;
  text_ = heap_.get();
  hiUnit_ = heap_.get() + size_;
  loUnit_ = unitsStart_ = hiUnit_ - unitBytes;
  glueCount_ = 0;
}

void SubAllocator::SplitBlock(void* p, unsigned oldIndex, unsigned newIndex) {
  const auto& t = kUnitTables;
  unsigned diff = t.indexToUnits[oldIndex] - t.indexToUnits[newIndex];
  uint8_t* rest = static_cast<uint8_t*>(p) + t.indexToUnits[newIndex] * kUnitSize;
  unsigned i = t.unitsToIndex[diff - 1];
  if (t.indexToUnits[i] != diff) {
    InsertNode(rest, --i);
    rest += t.indexToUnits[i] * kUnitSize;
    diff -= t.indexToUnits[i];
  }
  InsertNode(rest, t.unitsToIndex[diff - 1]);
}

// Joins neighbouring free blocks and sorts the result back onto the lists.
void SubAllocator::GlueFreeBlocks() {
  const auto& t = kUnitTables;
  // The unused gap between the two allocation fronts is not a free block.
  if (loUnit_ != hiUnit_) *loUnit_ = 0;

  // Every free block onto one list, each in front of the ones before it.
  uint32_t first = 0;
  for (unsigned i = 0; i < kIndexes; i++) {
    while (freeList_[i] != 0) {
      const uint32_t offset = freeList_[i];
      Node* n = NodeAt(offset);
      freeList_[i] = n->next;
      n->stamp = kFreeStamp;
      n->units = t.indexToUnits[i];
      n->next = first;
      n->prev = 0;
      if (first != 0) NodeAt(first)->prev = offset;
      first = offset;
    }
  }

  // Each block swallows the free blocks that follow it in memory.
  for (uint32_t offset = first; offset != 0; offset = NodeAt(offset)->next) {
    Node* n = NodeAt(offset);
    for (;;) {
      const uint64_t after = offset + uint64_t{n->units} * kUnitSize;
      if (after >= size_) break;
      Node* m = NodeAt(static_cast<uint32_t>(after));
      if (m->stamp != kFreeStamp || n->units + m->units >= 0x10000) break;
      if (m->prev != 0) {
        NodeAt(m->prev)->next = m->next;
      } else {
        first = m->next;
      }
      if (m->next != 0) NodeAt(m->next)->prev = m->prev;
      n->units = static_cast<uint16_t>(n->units + m->units);
    }
  }

  // Back onto the lists: 128-unit pieces, then one or two for the rest.
  while (first != 0) {
    Node* n = NodeAt(first);
    first = n->next;
    uint8_t* p = reinterpret_cast<uint8_t*>(n);
    unsigned units = n->units;
    for (; units > 128; units -= 128, p += 128 * kUnitSize) InsertNode(p, kIndexes - 1);
    unsigned i = t.unitsToIndex[units - 1];
    if (t.indexToUnits[i] != units) {
      const unsigned k = units - t.indexToUnits[--i];
      InsertNode(p + (units - k) * kUnitSize, k - 1);
    }
    InsertNode(p, i);
  }
}

void* SubAllocator::AllocUnitsRare(unsigned index) {
  if (glueCount_ == 0) {
    glueCount_ = 255;
    GlueFreeBlocks();
    if (freeList_[index] != 0) return RemoveNode(index);
  }
  unsigned i = index;
  do {
    if (++i == kIndexes) {
      // No larger block either: take the units from the top of the text.
      glueCount_--;
      const uint32_t bytes = kUnitTables.indexToUnits[index] * kUnitSize;
      if (static_cast<uint32_t>(unitsStart_ - text_) > bytes) return unitsStart_ -= bytes;
      return nullptr;
    }
  } while (freeList_[i] == 0);
  void* p = RemoveNode(i);
  SplitBlock(p, i, index);
  return p;
}

void* SubAllocator::AllocUnits(unsigned units) {
  const unsigned index = kUnitTables.unitsToIndex[units - 1];
  if (freeList_[index] != 0) return RemoveNode(index);
  const uint32_t bytes = kUnitTables.indexToUnits[index] * kUnitSize;
  if (static_cast<uint32_t>(hiUnit_ - loUnit_) >= bytes) {
    void* p = loUnit_;
    loUnit_ += bytes;
    return p;
  }
  return AllocUnitsRare(index);
}

void* SubAllocator::ExpandUnits(void* old, unsigned oldUnits) {
  const unsigned i0 = kUnitTables.unitsToIndex[oldUnits - 1];
  const unsigned i1 = kUnitTables.unitsToIndex[oldUnits];
  if (i0 == i1) return old;
  void* p = AllocUnits(oldUnits + 1);
  if (p != nullptr) {
    std::memcpy(p, old, oldUnits * kUnitSize);
    InsertNode(old, i0);
  }
  return p;
}

void* SubAllocator::ShrinkUnits(void* old, unsigned oldUnits, unsigned newUnits) {
  const unsigned i0 = kUnitTables.unitsToIndex[oldUnits - 1];
  const unsigned i1 = kUnitTables.unitsToIndex[newUnits - 1];
  if (i0 == i1) return old;
  if (freeList_[i1] != 0) {
    void* p = RemoveNode(i1);
    std::memcpy(p, old, newUnits * kUnitSize);
    InsertNode(old, i0);
    return p;
  }
  SplitBlock(old, i0, i1);
  return old;
}

}  // namespace unrar::ppmd
