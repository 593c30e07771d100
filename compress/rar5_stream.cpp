#include "compress/rar5_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/rar5_slots.h"
#include "compress/rar5_block.h"
#include "compress/rar5_x86.h"

namespace {

struct LevelSettings {
  unsigned chainDepth;  // candidates one search looks at
  unsigned niceLength;  // a match this long ends the search
  bool lazy;            // a match may wait for a better one a byte later
};

constexpr LevelSettings kLevels[] = {
    {4, 32, false}, {12, 64, true}, {32, 128, true}, {96, 256, true}, {256, 1024, true},
};

constexpr unsigned kHashBits = 17;
constexpr uint64_t kNoPosition = UINT64_MAX;
// The parse stays this far behind the input's end while more may come: the
// longest match, the lazy look one byte on, and the hash's three bytes.
constexpr uint64_t kLookahead = rar5::kMaxLength + 4;
// Input is looked at for x86 code in blocks of this size, or of half the
// dictionary when that is smaller (readers hold a filtered block in their
// window); the parse waits until a block is decided.
constexpr uint64_t kFilterBlock = 1 << 20;
constexpr uint64_t kMinFilterBlock = 4096;

// A candidate item at one position, with a guess at the bits it saves.
struct Choice {
  Rar5ItemKind kind = Rar5ItemKind::kLiteral;
  uint8_t index = 0;
  uint32_t length = 0;
  uint32_t distance = 0;
  int gain = 0;
};

// A byte costs about 8 bits as a literal; a match's cost grows with the
// distance's extra bits, an old distance costs little.
int MatchGain(uint32_t length, uint32_t distance) {
  return static_cast<int>(length * 8) - 14 - std::bit_width(distance);
}
int OldGain(uint32_t length, unsigned index) { return static_cast<int>(length * 8) - 9 - static_cast<int>(index); }

}  // namespace

// Positions count from the chain's first byte; the buffer holds the bytes
// from `base` on: the window behind the parse and the input ahead of it.
struct Rar5Coder::State {
  LevelSettings level;
  uint32_t window;          // the farthest distance; a power of two
  std::vector<uint8_t> buffer;
  uint64_t base = 0;        // position of buffer[0]
  uint64_t end = 0;         // position after the last byte added
  uint64_t pos = 0;         // the parse's position
  uint64_t inserted = 0;    // positions below this are in the chains
  uint64_t entryStart = 0;  // position of the current entry's first byte
  uint64_t ready = 0;       // bytes below this are filtered where they will be
  bool filter = true;
  uint64_t filterBlock = kFilterBlock;
  // Filtered blocks not yet reached by the parse.
  struct FilterBlock {
    uint64_t start;
    uint32_t length;
    uint8_t type;
  };
  std::vector<FilterBlock> filters;
  size_t nextFilter = 0;
  std::vector<uint64_t> head;
  std::vector<uint32_t> prev;  // back to the position before with the same hash
  uint32_t old[4] = {};
  uint32_t lastLength = 0;
  std::vector<Rar5Item> items;

  uint8_t At(uint64_t p) const { return buffer[static_cast<size_t>(p - base)]; }
  const uint8_t* Ptr(uint64_t p) const { return buffer.data() + (p - base); }

  uint32_t Hash(uint64_t p) const {
    const uint8_t* b = Ptr(p);
    const uint32_t v = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  // Chains every position below UPTO that has its three bytes.
  void InsertUpTo(uint64_t upto) {
    for (; inserted < upto && inserted + 3 <= ready; inserted++) {
      uint64_t& h = head[Hash(inserted)];
      const uint64_t delta = h == kNoPosition ? 0 : inserted - h;
      prev[static_cast<size_t>(inserted & (window - 1))] = delta < window ? static_cast<uint32_t>(delta) : 0;
      h = inserted;
    }
  }

  // Eight bytes a step while they last.
  uint32_t CommonLength(uint64_t a, uint64_t b, uint32_t limit) const {
    const uint8_t* x = Ptr(a);
    const uint8_t* y = Ptr(b);
    uint32_t n = 0;
    while (n + 8 <= limit) {
      uint64_t u, v;
      std::memcpy(&u, x + n, 8);
      std::memcpy(&v, y + n, 8);
      if (u != v) {
        if constexpr (std::endian::native == std::endian::little)
          return n + static_cast<uint32_t>(std::countr_zero(u ^ v)) / 8;
        break;
      }
      n += 8;
    }
    while (n < limit && x[n] == y[n]) n++;
    return n;
  }

  // The best item at P: an old distance, or a new match from the chain.
  // Positions below P must be in the chains, P itself not.
  // Matches end where a filtered block starts, so that its record comes at
  // its first byte.
  Choice Find(uint64_t p) const {
    Choice best;
    uint64_t stop = ready;
    if (nextFilter < filters.size() && filters[nextFilter].start > p) stop = filters[nextFilter].start;
    const auto limit = static_cast<uint32_t>(std::min<uint64_t>(rar5::kMaxLength, stop - p));
    if (limit < rar5::kMinLength) return best;
    for (unsigned i = 0; i < 4; i++) {
      const uint32_t d = old[i];
      if (d == 0 || d > p) continue;
      const uint32_t n = CommonLength(p - d, p, limit);
      if (n < rar5::kMinLength) continue;
      const int gain = i == 0 && n == lastLength ? static_cast<int>(n * 8) - 6 : OldGain(n, i);
      if (gain > best.gain) best = {Rar5ItemKind::kOld, static_cast<uint8_t>(i), n, d, gain};
    }
    if (limit < 3) return best;
    uint64_t cand = head[Hash(p)];
    uint32_t longest = 2;
    for (unsigned depth = level.chainDepth; cand != kNoPosition && depth > 0; depth--) {
      const uint64_t dist = p - cand;
      if (dist >= window) break;
      if (At(cand + longest) == At(p + longest)) {
        const uint32_t n = CommonLength(cand, p, limit);
        const auto d = static_cast<uint32_t>(dist);
        // The stored length, less the far match's bonus, is at least 2.
        if (n > longest && n >= rar5::kMinLength + rar5::DistanceBonus(d)) {
          longest = n;
          const int gain = MatchGain(n, d);
          if (gain > best.gain) best = {Rar5ItemKind::kMatch, 0, n, d, gain};
          if (n >= level.niceLength || n == limit) break;
        }
      }
      const uint32_t delta = prev[static_cast<size_t>(cand & (window - 1))];
      if (delta == 0 || delta > cand) break;
      cand -= delta;
    }
    return best;
  }

  // The item for a choice, with the reader's distances and length moved on
  // as the reader will.
  Rar5Item Take(const Choice& c) {
    if (c.kind == Rar5ItemKind::kMatch) {
      std::copy_backward(old, old + 3, old + 4);
      old[0] = c.distance;
      lastLength = c.length;
      return {Rar5ItemKind::kMatch, 0, c.length, c.distance};
    }
    if (c.index == 0 && c.length == lastLength) return {Rar5ItemKind::kRepeatLast, 0, c.length, 0};
    const uint32_t d = old[c.index];
    std::copy_backward(old, old + c.index, old + c.index + 1);
    old[0] = d;
    lastLength = c.length;
    return {Rar5ItemKind::kOld, c.index, c.length, 0};
  }

  // Parses up to STOP (never past the input's end).
  void Parse(uint64_t stop, std::vector<uint8_t>& out) {
    // The item a lazy look found one byte on, when a literal went first: the
    // search at that position would find it again.
    Choice next;
    bool haveNext = false;
    while (pos < stop) {
      if (items.size() >= kRar5BlockItems - 1) {
        AppendRar5Block(items, false, out);
        items.clear();
      }
      if (nextFilter < filters.size() && filters[nextFilter].start == pos) {
        const FilterBlock& f = filters[nextFilter++];
        items.push_back({Rar5ItemKind::kFilter, f.type, f.length, 0});
        haveNext = false;  // its matches may now reach the next block
      }
      Choice best = haveNext ? next : Find(pos);
      haveNext = false;
      InsertUpTo(pos + 1);
      if (level.lazy && best.kind == Rar5ItemKind::kMatch && best.length < level.niceLength && pos + 1 < end) {
        // A better item one byte on is worth a literal first.
        next = Find(pos + 1);
        if (next.gain > best.gain + 8) {
          best = Choice{};
          haveNext = true;
        }
      }
      if (best.kind == Rar5ItemKind::kLiteral) {
        items.push_back({Rar5ItemKind::kLiteral, At(pos), 0, 0});
        pos++;
      } else {
        items.push_back(Take(best));
        pos += best.length;
        InsertUpTo(pos);
      }
    }
    if (nextFilter == filters.size()) {
      filters.clear();
      nextFilter = 0;
    }
  }

  // Decides the bytes from `ready` up to UPTO: blocks that look like x86
  // code are filtered in place and queued for the parse.
  void Decide(uint64_t upto) {
    while (ready < upto) {
      const uint64_t length = std::min(upto - ready, filterBlock);
      uint8_t* block = buffer.data() + (ready - base);
      const uint8_t type = filter && length >= kMinFilterBlock ? ChooseRar5X86Filter(block, static_cast<size_t>(length)) : 0;
      if (type != 0) {
        const auto start = static_cast<uint32_t>(ready - entryStart);
        ApplyRar5X86Filter(block, static_cast<uint32_t>(length), start, type == kRar5FilterE8E9);
        filters.push_back({ready, static_cast<uint32_t>(length), type});
      }
      ready += length;
    }
  }

  // Room for SIZE more bytes: the window behind the parse is kept, what
  // lies before it is dropped.
  void MakeRoom(size_t size) {
    if (end - base + size <= buffer.capacity()) return;
    const uint64_t keep = std::min<uint64_t>(pos - base, window);
    const uint64_t drop = pos - keep - base;
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(drop));
    base += drop;
    if (end - base + size > buffer.capacity()) buffer.reserve(static_cast<size_t>(end - base + size));
  }
};

Rar5Coder::Rar5Coder(const Rar5StreamSettings& settings) : s_(std::make_unique<State>()) {
  s_->level = kLevels[std::clamp(settings.level, 1, 5) - 1];
  s_->filter = settings.filters;
  s_->filterBlock = std::min<uint64_t>(kFilterBlock, settings.dictionary / 2);
  const uint64_t needed = std::bit_ceil(std::max<uint64_t>(std::min<uint64_t>(settings.expectedBytes, 1ull << 40), 1));
  s_->window = static_cast<uint32_t>(std::min<uint64_t>(settings.dictionary, needed));
  s_->head.assign(size_t{1} << kHashBits, kNoPosition);
  s_->prev.assign(s_->window, 0);
  // The window behind the parse and as much ahead, in one piece.
  s_->buffer.reserve(static_cast<size_t>(std::min<uint64_t>(uint64_t{s_->window} * 2, settings.expectedBytes) + kLookahead));
}

Rar5Coder::~Rar5Coder() = default;

void Rar5Coder::Add(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  State& s = *s_;
  while (size > 0) {
    // Pieces no larger than the window, so that making room always keeps it.
    const size_t piece = std::min<size_t>(size, s.window);
    s.MakeRoom(piece);
    s.buffer.insert(s.buffer.end(), data, data + piece);
    s.end += piece;
    data += piece;
    size -= piece;
    // Whole blocks are decided as they come; the parse follows them.
    const uint64_t whole = s.entryStart + (s.end - s.entryStart) / s.filterBlock * s.filterBlock;
    if (whole > s.ready) s.Decide(whole);
    if (s.ready > kLookahead) s.Parse(s.ready - kLookahead, out);
  }
}

void Rar5Coder::EndEntry(std::vector<uint8_t>& out) {
  State& s = *s_;
  s.Decide(s.end);
  s.Parse(s.end, out);
  AppendRar5Block(s.items, true, out);
  s.items.clear();
  // Some readers look a code up by fetching as many bits as the table's
  // longest code (up to 15), and fail where the data ends first: two zero
  // bytes after the last block, which every reader leaves unread.
  out.push_back(0);
  out.push_back(0);
  // Filter offsets count from each entry's first byte.
  s.entryStart = s.end;
}

std::vector<uint8_t> CodeRar5Stream(const uint8_t* data, size_t size, const Rar5StreamSettings& settings) {
  Rar5StreamSettings s = settings;
  s.expectedBytes = size;
  Rar5Coder coder(s);
  std::vector<uint8_t> out;
  coder.Add(data, size, out);
  coder.EndEntry(out);
  return out;
}
