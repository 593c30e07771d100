#include "compress/rar5_block.h"

#include <algorithm>
#include <cstring>

#include "common/rar5_slots.h"
#include "compress/huffman_code.h"
#include "compress/rar5_bit_writer.h"

namespace {

constexpr unsigned kSymbolFilter = 256;
constexpr unsigned kSymbolRepeatLast = 257;
constexpr unsigned kSymbolFirstOld = 258;
constexpr unsigned kSymbolFirstMatch = 262;
constexpr unsigned kMainSymbols = 306;
constexpr unsigned kAlignSymbols = 16;
constexpr unsigned kTableSize = kMainSymbols + rar5::kDistanceSlots + kAlignSymbols + rar5::kLengthSlots;
// The code of the table's lengths: 0..15 a length, 16/17 repeat the one
// before, 18/19 zeros.
constexpr unsigned kBitLengthSymbols = 20;
constexpr int kCodeLimit = 15;

struct Code {
  uint8_t length[kMainSymbols];
  uint16_t bits[kMainSymbols];
  void Put(Rar5BitWriter& w, unsigned symbol) const { w.Put(length[symbol], bits[symbol]); }
};

struct Codes {
  Code main, dist, align, len;
};

struct Counts {
  uint16_t main[kMainSymbols] = {};
  uint16_t dist[rar5::kDistanceSlots] = {};
  uint16_t align[kAlignSymbols] = {};
  uint16_t len[rar5::kLengthSlots] = {};
};

// A new match's distance: the slot, then its extra bits, of which the low
// four have their own code once there are at least four.
template <class Visit>
void VisitItem(const Rar5Item& item, Visit&& visit) {
  switch (item.kind) {
    case Rar5ItemKind::kLiteral:
      visit.Main(item.value);
      return;
    case Rar5ItemKind::kRepeatLast:
      visit.Main(kSymbolRepeatLast);
      return;
    case Rar5ItemKind::kFilter: {
      // The block starts here (an offset of 0 in one byte), then its length
      // in as few bytes as hold it, each field after its byte count less one.
      visit.Main(kSymbolFilter);
      visit.Raw(2, 0);
      visit.Raw(8, 0);
      const unsigned bytes = item.length < 0x100 ? 1 : item.length < 0x10000 ? 2 : item.length < 0x1000000 ? 3 : 4;
      visit.Raw(2, bytes - 1);
      for (unsigned i = 0; i < bytes; i++) visit.Raw(8, (item.length >> (8 * i)) & 0xFF);
      visit.Raw(3, item.value);
      return;
    }
    case Rar5ItemKind::kOld: {
      const rar5::Slot l = rar5::LengthSlot(item.length);
      visit.Main(kSymbolFirstOld + item.value);
      visit.Len(l.slot);
      visit.Raw(l.bits, l.extra);
      return;
    }
    case Rar5ItemKind::kMatch: {
      const rar5::Slot l = rar5::LengthSlot(item.length - rar5::DistanceBonus(item.distance));
      const rar5::Slot d = rar5::DistanceSlot(item.distance);
      visit.Main(kSymbolFirstMatch + l.slot);
      visit.Raw(l.bits, l.extra);
      visit.Dist(d.slot);
      if (d.bits < 4) {
        visit.Raw(d.bits, d.extra);
      } else {
        visit.Raw(d.bits - 4, d.extra >> 4);
        visit.Align(d.extra & 15);
      }
      return;
    }
  }
}

struct Counter {
  Counts& c;
  void Main(unsigned s) { c.main[s]++; }
  void Len(unsigned s) { c.len[s]++; }
  void Dist(unsigned s) { c.dist[s]++; }
  void Align(unsigned s) { c.align[s]++; }
  void Raw(unsigned, uint32_t) {}
};

struct Writer {
  const Codes& codes;
  Rar5BitWriter& w;
  void Main(unsigned s) { codes.main.Put(w, s); }
  void Len(unsigned s) { codes.len.Put(w, s); }
  void Dist(unsigned s) { codes.dist.Put(w, s); }
  void Align(unsigned s) { codes.align.Put(w, s); }
  void Raw(unsigned n, uint32_t v) { w.Put(n, v); }
};

// The lengths of the four tables as symbols of the bit-length code, each
// with its extra bits.
struct LengthRun {
  uint8_t symbol;
  uint8_t extraBits;
  uint8_t extra;
};

std::vector<LengthRun> RunLengths(const uint8_t* lengths) {
  std::vector<LengthRun> runs;
  for (unsigned i = 0; i < kTableSize;) {
    const uint8_t l = lengths[i];
    unsigned n = 1;
    while (i + n < kTableSize && lengths[i + n] == l && n < 138) n++;
    if (l == 0 && n >= 11) {
      runs.push_back({19, 7, static_cast<uint8_t>(n - 11)});
    } else if (l == 0 && n >= 3) {
      n = std::min(n, 10u);
      runs.push_back({18, 3, static_cast<uint8_t>(n - 3)});
    } else if (l != 0 && i > 0 && lengths[i - 1] == l && n >= 3) {
      // A repeat of the length before: this run starts after one like it.
      if (n >= 11) {
        runs.push_back({17, 7, static_cast<uint8_t>(n - 11)});
      } else {
        runs.push_back({16, 3, static_cast<uint8_t>(n - 3)});
      }
    } else {
      n = 1;
      runs.push_back({l, 0, 0});
    }
    i += n;
  }
  return runs;
}

void BuildCodes(const Counts& c, Codes& codes, uint8_t* lengths) {
  BuildCode(c.main, kMainSymbols, kCodeLimit, codes.main.length, codes.main.bits);
  BuildCode(c.dist, rar5::kDistanceSlots, kCodeLimit, codes.dist.length, codes.dist.bits);
  BuildCode(c.align, kAlignSymbols, kCodeLimit, codes.align.length, codes.align.bits);
  BuildCode(c.len, rar5::kLengthSlots, kCodeLimit, codes.len.length, codes.len.bits);
  uint8_t* l = lengths;
  l = std::copy_n(codes.main.length, kMainSymbols, l);
  l = std::copy_n(codes.dist.length, rar5::kDistanceSlots, l);
  l = std::copy_n(codes.align.length, kAlignSymbols, l);
  std::copy_n(codes.len.length, rar5::kLengthSlots, l);
}

void WriteTables(const uint8_t* lengths, Rar5BitWriter& w) {
  const std::vector<LengthRun> runs = RunLengths(lengths);
  uint16_t freq[kBitLengthSymbols] = {};
  for (const LengthRun& r : runs) freq[r.symbol]++;
  uint8_t bitLength[kBitLengthSymbols];
  uint16_t bitCode[kBitLengthSymbols];
  BuildCode(freq, kBitLengthSymbols, kCodeLimit, bitLength, bitCode);

  // The bit-length code's own lengths in four bits each; 15 is an escape
  // whose next four bits give a run of zeros (0: the length 15 itself).
  for (unsigned i = 0; i < kBitLengthSymbols;) {
    const uint8_t l = bitLength[i];
    if (l == 0) {
      unsigned n = 1;
      while (i + n < kBitLengthSymbols && bitLength[i + n] == 0 && n < 17) n++;
      if (n >= 3) {
        w.Put(4, 15);
        w.Put(4, n - 2);
        i += n;
        continue;
      }
    }
    w.Put(4, l);
    if (l == 15) w.Put(4, 0);
    i++;
  }
  for (const LengthRun& r : runs) {
    w.Put(bitLength[r.symbol], bitCode[r.symbol]);
    w.Put(r.extraBits, r.extra);
  }
}

}  // namespace

void AppendRar5Block(const std::vector<Rar5Item>& items, bool last, std::vector<uint8_t>& out) {
  Counts counts;
  for (const Rar5Item& item : items) VisitItem(item, Counter{counts});
  Codes codes;
  uint8_t lengths[kTableSize];
  BuildCodes(counts, codes, lengths);

  Rar5BitWriter body;
  WriteTables(lengths, body);
  for (const Rar5Item& item : items) VisitItem(item, Writer{codes, body});
  const uint64_t bits = body.BitCount();
  body.Finish();

  // Flags: the bits used in the body's last byte less one, the size field's
  // bytes less one, last block, tables present. The check byte folds them.
  const auto size = static_cast<uint32_t>(body.bytes.size());
  const unsigned sizeBytes = size < 0x100 ? 1 : size < 0x10000 ? 2 : 3;
  const unsigned lastBits = bits == 0 ? 0 : static_cast<unsigned>((bits - 1) % 8);
  const auto flags = static_cast<uint8_t>(lastBits | (sizeBytes - 1) << 3 | (last ? 0x40 : 0) | 0x80);
  const auto check = static_cast<uint8_t>(0x5A ^ flags ^ size ^ (size >> 8) ^ (size >> 16));
  out.push_back(flags);
  out.push_back(check);
  for (unsigned i = 0; i < sizeBytes; i++) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  out.insert(out.end(), body.bytes.begin(), body.bytes.end());
}
