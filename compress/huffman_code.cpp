#include "compress/huffman_code.h"

namespace {

constexpr int kNodes = 2 * kMaxCodeSymbols + 1;

// A heap entry carries its own sort key, so comparisons read no side arrays:
// bits 18.. the frequency, 10..17 the subtree depth, 0..9 the node. Nodes are
// ordered by frequency, then depth (of two equal frequencies the shallower
// subtree comes first, which keeps the trees flat); the node number takes no
// part in the order, so equal keys keep the heap's own order among them.
using Entry = uint64_t;
constexpr int kNodeBits = 10;
constexpr int kDepthShift = kNodeBits;
constexpr int kFreqShift = kNodeBits + 8;
constexpr Entry kNodeMask = (Entry{1} << kNodeBits) - 1;
static_assert(kNodes <= (1 << kNodeBits), "node numbers must fit their field");

constexpr Entry MakeEntry(uint64_t freq, uint32_t depth, int node) {
  return freq << kFreqShift | Entry{depth} << kDepthShift | static_cast<Entry>(node);
}
constexpr int NodeOf(Entry e) { return static_cast<int>(e & kNodeMask); }
constexpr Entry KeyOf(Entry e) { return e >> kNodeBits; }
// a sorts before b, or ties with it.
constexpr bool Smaller(Entry a, Entry b) { return KeyOf(a) <= KeyOf(b); }

struct Heap {
  Entry at[kMaxCodeSymbols + 3];  // 1-based; at[size + 1] sorts after all
  int size = 0;

  // Moves the entry at k down to its place.
  void SiftDown(int k) {
    const Entry v = at[k];
    int j = k << 1;
    while (j <= size) {
      j += Smaller(at[j + 1], at[j]);
      if (Smaller(v, at[j])) break;
      at[k] = at[j];
      k = j;
      j <<= 1;
    }
    at[k] = v;
  }
};

}  // namespace

void BuildCode(const uint16_t* freqIn, int n, int limit, uint8_t* length, uint16_t* code) {
  Heap heap;
  int len[kNodes];
  int maxCode = -1;
  for (int s = 0; s < n; s++) {
    len[s] = 0;
    if (freqIn[s] != 0) {
      heap.at[++heap.size] = MakeEntry(freqIn[s], 0, s);
      maxCode = s;
    }
  }
  // A code needs two symbols: add the lowest unused ones.
  while (heap.size < 2) {
    int node = maxCode < 2 ? ++maxCode : 0;
    heap.at[++heap.size] = MakeEntry(1, 0, node);
  }
  heap.at[heap.size + 1] = ~Entry{0};
  for (int k = heap.size / 2; k >= 1; k--) heap.SiftDown(k);

  // Combine the two least frequent nodes until one is left. removed[] holds
  // the nodes in the order they leave the heap, the root last; internal
  // nodes are numbered from n up.
  int removed[kNodes];
  int dad[kNodes];
  int removedCount = 0;
  int node = n;
  do {
    const Entry first = heap.at[1];
    heap.at[1] = heap.at[heap.size];
    heap.at[heap.size--] = ~Entry{0};
    heap.SiftDown(1);
    const Entry second = heap.at[1];
    removed[removedCount++] = NodeOf(first);
    removed[removedCount++] = NodeOf(second);
    const uint32_t d1 = static_cast<uint32_t>(first >> kDepthShift) & 0xFF;
    const uint32_t d2 = static_cast<uint32_t>(second >> kDepthShift) & 0xFF;
    const uint32_t depth = ((d1 > d2 ? d1 : d2) + 1) & 0xFF;
    dad[NodeOf(first)] = dad[NodeOf(second)] = node;
    heap.at[1] = MakeEntry((first >> kFreqShift) + (second >> kFreqShift), depth, node++);
    heap.SiftDown(1);
  } while (heap.size >= 2);
  removed[removedCount++] = NodeOf(heap.at[1]);

  // Lengths from the root down, capped at the limit.
  int count[16] = {};
  int overflow = 0;
  len[removed[removedCount - 1]] = 0;
  for (int h = removedCount - 2; h >= 0; h--) {
    const int m = removed[h];
    int bits = len[dad[m]] + 1;
    if (bits > limit) {
      bits = limit;
      overflow++;
    }
    len[m] = bits;
    if (m <= maxCode) count[bits]++;
  }
  if (overflow > 0) {
    // Move leaves down from the limit until the code is complete again, then
    // hand the lengths out anew, least frequent leaves first.
    do {
      int bits = limit - 1;
      while (count[bits] == 0) bits--;
      count[bits]--;
      count[bits + 1] += 2;
      count[limit]--;
      overflow -= 2;
    } while (overflow > 0);
    int h = 0;
    for (int bits = limit; bits != 0; bits--) {
      int left = count[bits];
      while (left != 0) {
        const int m = removed[h++];
        if (m > maxCode) continue;
        len[m] = bits;
        left--;
      }
    }
  }

  uint32_t next[17] = {};
  for (int bits = 1; bits < limit; bits++) next[bits + 1] = (next[bits] + static_cast<uint32_t>(count[bits])) << 1;
  // next[0] stays 0: unused symbols get code 0 without a branch.
  const int used = maxCode < n ? maxCode + 1 : n;
  for (int s = 0; s < used; s++) {
    const int l = len[s];
    length[s] = static_cast<uint8_t>(l);
    code[s] = static_cast<uint16_t>(next[l]);
    next[l] += l != 0;
  }
  for (int s = used; s < n; s++) {
    length[s] = 0;
    code[s] = 0;
  }
}

void CanonicalCodes(const uint8_t* length, int n, uint16_t* code) {
  uint32_t count[17] = {};
  for (int s = 0; s < n; s++) count[length[s] & 15]++;
  count[0] = 0;
  uint32_t next[17] = {};
  for (int bits = 1; bits < 16; bits++) next[bits + 1] = (next[bits] + count[bits]) << 1;
  for (int s = 0; s < n; s++) {
    const int l = length[s] & 15;
    code[s] = static_cast<uint16_t>(l != 0 ? next[l]++ : 0);
  }
}
