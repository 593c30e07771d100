// The code builder against the heap construction it replaced, kept here as
// the reference: lengths and codes must agree for every input, including the
// length-limited repair, whose result depends on the order in which nodes
// leave the heap.
#include "compress/huffman_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The reference: a heap of node numbers whose keys live in side arrays.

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

void ReferenceBuildCode(const uint16_t* freqIn, int n, int limit, uint8_t* length, uint16_t* code) {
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

enum class Shape { zeros, one, two, allEqual, fewValues, doubling, fibonacci, zipf, random };

struct ShapeCase {
  Shape shape;
  const char* name;
};

const ShapeCase kShapes[] = {
    {Shape::zeros, "zeros"},         {Shape::one, "one symbol"},      {Shape::two, "two symbols"},
    {Shape::allEqual, "all equal"},  {Shape::fewValues, "few values"}, {Shape::doubling, "doubling"},
    {Shape::fibonacci, "fibonacci"}, {Shape::zipf, "zipf"},           {Shape::random, "random"},
};

// Positions of k distinct symbols out of n, in random order.
std::vector<int> PickSymbols(std::mt19937& random, int n, int k) {
  std::vector<int> all(static_cast<size_t>(n));
  for (int s = 0; s < n; s++) all[static_cast<size_t>(s)] = s;
  std::shuffle(all.begin(), all.end(), random);
  all.resize(static_cast<size_t>(std::min(n, k)));
  return all;
}

std::vector<uint16_t> MakeFrequencies(Shape shape, std::mt19937& random, int n) {
  std::vector<uint16_t> f(static_cast<size_t>(n));
  auto at = [&f](int s) -> uint16_t& { return f[static_cast<size_t>(s)]; };
  auto pick = [&](int k) { return PickSymbols(random, n, k); };
  switch (shape) {
    case Shape::zeros:
      break;
    case Shape::one:
      // 1 and larger counts take different ways to the second symbol.
      at(pick(1)[0]) = static_cast<uint16_t>(random() % 3 == 0 ? 1 : 1 + random() % 65535);
      break;
    case Shape::two:
      for (int s : pick(2)) at(s) = static_cast<uint16_t>(1 + random() % 65535);
      break;
    case Shape::allEqual: {
      const auto v = static_cast<uint16_t>(1 + random() % 65535);
      for (int s : pick(1 + static_cast<int>(random() % static_cast<uint32_t>(n)))) at(s) = v;
      break;
    }
    case Shape::fewValues:
      // Many ties in frequency and in depth: the heap's order among equal keys decides.
      for (int s : pick(1 + static_cast<int>(random() % static_cast<uint32_t>(n)))) at(s) = static_cast<uint16_t>(1 + random() % 3);
      break;
    case Shape::doubling: {
      // 1, 1, 2, 4, ... 32768: an unlimited tree is a chain 16 deep, so every
      // limit below that takes the repair.
      uint32_t v = 1;
      int k = 0;
      for (int s : pick(17)) {
        at(s) = static_cast<uint16_t>(v);
        if (k++ > 0) v <<= 1;
      }
      for (int s = 0; s < n; s++)
        if (at(s) == 0 && random() % 4 == 0) at(s) = static_cast<uint16_t>(1 + random() % 4);
      break;
    }
    case Shape::fibonacci: {
      uint32_t a = 1, b = 1;
      for (int s : pick(24)) {
        at(s) = static_cast<uint16_t>(a);
        const uint32_t c = a + b;
        a = b;
        b = std::min<uint32_t>(c, 65535);
      }
      break;
    }
    case Shape::zipf: {
      // Literal-like counts of a text block.
      const auto top = static_cast<uint32_t>(1 + random() % 30000);
      for (int s : pick(1 + static_cast<int>(random() % static_cast<uint32_t>(n))))
        at(s) = static_cast<uint16_t>(top / (1 + random() % 200));
      break;
    }
    case Shape::random:
      for (int s = 0; s < n; s++)
        if (random() % 2 == 0) at(s) = static_cast<uint16_t>(random());
      break;
  }
  return f;
}

TEST(BuildCode, AgreesWithTheReferenceHeap) {
  std::mt19937 random(17);
  // The table sizes the coders use, and others.
  const int kSizes[] = {2, 3, 19, 28, 48, 257, 298};
  int repaired = 0;
  for (const ShapeCase& shape : kShapes) {
    for (int round = 0; round < 400; round++) {
      const int n = round < 2 * static_cast<int>(std::size(kSizes))
                        ? kSizes[static_cast<size_t>(round) % std::size(kSizes)]
                        : 2 + static_cast<int>(random() % (kMaxCodeSymbols - 1));
      const std::vector<uint16_t> freq = MakeFrequencies(shape.shape, random, n);
      int used = 0;
      for (uint16_t v : freq) used += v != 0;
      // Every limit up to 15 that leaves room for twice the symbols, as the
      // coders' limits do (15 for up to 298 symbols, 7 for 19): tighter
      // ones are outside what the repair handles.
      int smallest = 1;
      while ((1 << smallest) < 2 * std::max(used, 2)) smallest++;
      for (int limit = smallest; limit <= 15; limit++) {
        std::vector<uint8_t> len(static_cast<size_t>(n)), refLen(static_cast<size_t>(n));
        std::vector<uint16_t> code(static_cast<size_t>(n)), refCode(static_cast<size_t>(n));
        ReferenceBuildCode(freq.data(), n, limit, refLen.data(), refCode.data());
        BuildCode(freq.data(), n, limit, len.data(), code.data());
        ASSERT_EQ(len, refLen) << shape.name << " n=" << n << " limit=" << limit << " round " << round;
        ASSERT_EQ(code, refCode) << shape.name << " n=" << n << " limit=" << limit << " round " << round;
        if (shape.shape == Shape::doubling && used >= 17 && limit < 16) repaired++;
      }
    }
  }
  // The repair of over-long codes was exercised, not only the plain tree.
  EXPECT_GT(repaired, 1000);
}

}  // namespace
