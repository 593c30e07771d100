#include "compress/huffman_code.h"

#include <algorithm>

namespace {

constexpr int kNodes = 2 * kMaxCodeSymbols + 1;

// Heap construction with the depth tie-break: of two equal frequencies the
// shallower subtree comes first, which keeps the trees flat.
struct Builder {
  uint32_t freq[kNodes];
  int dad[kNodes];
  int len[kNodes];
  int heap[kNodes];
  uint8_t depth[kNodes];
  int heapLen = 0;

  bool Smaller(int a, int b) const {
    return freq[a] < freq[b] || (freq[a] == freq[b] && depth[a] <= depth[b]);
  }

  void SiftDown(int k) {
    int v = heap[k];
    int j = k << 1;
    while (j <= heapLen) {
      if (j < heapLen && Smaller(heap[j + 1], heap[j])) j++;
      if (Smaller(v, heap[j])) break;
      heap[k] = heap[j];
      k = j;
      j <<= 1;
    }
    heap[k] = v;
  }
};

}  // namespace

void BuildCode(const uint16_t* freqIn, int n, int limit, uint8_t* length, uint16_t* code) {
  Builder b;
  const int heapSize = 2 * n + 1;
  int maxCode = -1;
  for (int s = 0; s < n; s++) {
    b.freq[s] = freqIn[s];
    b.len[s] = 0;
    if (freqIn[s] != 0) {
      b.heap[++b.heapLen] = s;
      b.depth[s] = 0;
      maxCode = s;
    }
  }
  // A code needs two symbols: add the lowest unused ones.
  while (b.heapLen < 2) {
    int node = maxCode < 2 ? ++maxCode : 0;
    b.heap[++b.heapLen] = node;
    b.freq[node] = 1;
    b.depth[node] = 0;
  }
  for (int k = b.heapLen / 2; k >= 1; k--) b.SiftDown(k);

  // Combine the two least frequent nodes until one is left; the removed nodes
  // are recorded from the top of the heap array downwards.
  int heapMax = heapSize;
  int node = n;
  do {
    int first = b.heap[1];
    b.heap[1] = b.heap[b.heapLen--];
    b.SiftDown(1);
    int second = b.heap[1];
    b.heap[--heapMax] = first;
    b.heap[--heapMax] = second;
    b.freq[node] = b.freq[first] + b.freq[second];
    b.depth[node] = static_cast<uint8_t>(std::max(b.depth[first], b.depth[second]) + 1);
    b.dad[first] = b.dad[second] = node;
    b.heap[1] = node++;
    b.SiftDown(1);
  } while (b.heapLen >= 2);
  b.heap[--heapMax] = b.heap[1];

  // Lengths from the root down, capped at the limit.
  int count[16] = {};
  int overflow = 0;
  b.len[b.heap[heapMax]] = 0;
  for (int h = heapMax + 1; h < heapSize; h++) {
    int m = b.heap[h];
    int bits = b.len[b.dad[m]] + 1;
    if (bits > limit) {
      bits = limit;
      overflow++;
    }
    b.len[m] = bits;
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
    int h = heapSize;
    for (int bits = limit; bits != 0; bits--) {
      int left = count[bits];
      while (left != 0) {
        int m = b.heap[--h];
        if (m > maxCode) continue;
        b.len[m] = bits;
        left--;
      }
    }
  }

  uint32_t next[17] = {};
  for (int bits = 1; bits < limit; bits++) next[bits + 1] = (next[bits] + static_cast<uint32_t>(count[bits])) << 1;
  for (int s = 0; s < n; s++) {
    int l = s <= maxCode ? b.len[s] : 0;
    length[s] = static_cast<uint8_t>(l);
    code[s] = l > 0 ? static_cast<uint16_t>(next[l]++) : 0;
  }
}
