#include "compress/block_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "compress/encoder.h"
#include "compress/huffman_code.h"
#include "compress/output.h"
#include "compress/table_coding.h"
#include "interface/chain_seed.h"
#include "interface/status.h"


namespace {

using namespace rar20;

template <int N>
struct CodeTable {
  uint16_t count[N];
  uint8_t length[N];
  uint16_t code[N];

  void Clear() {
    std::memset(count, 0, sizeof count);
    std::memset(length, 0, sizeof length);
    std::memset(code, 0, sizeof code);
  }
  void Build(int limit) { BuildCode(count, N, limit, length, code); }
  void Put(Encoder& enc, int symbol) const { PutBits(enc, length[symbol], code[symbol]); }
  int Longest() const {
    int longest = 0;
    for (int s = 0; s < N; s++) longest = length[s] > longest ? length[s] : longest;
    return longest;
  }
  // Bits of the symbols counted, without extra bits.
  uint32_t Cost(int from, int to) const {
    uint32_t sum = 0;
    for (int s = from; s < to; s++) sum += static_cast<uint32_t>(count[s]) * length[s];
    return sum;
  }
};

constexpr int32_t kResidualCapacity = 65536;

// A code and the extra bits that follow it, as the bit writer takes them:
// the bit count in the low byte, the bits above it (at most 24).
using CodedBits = uint32_t;
constexpr CodedBits MakeCodedBits(uint32_t bits, uint32_t value) { return value << 8 | bits; }
inline void Add(BitSink& sink, CodedBits c) { sink.Add(static_cast<int>(c & 0xFF), c >> 8); }

// Buffered symbols 257..269 (repeated distances, short matches) are rare;
// the loops take literals, 256 and new matches without a branch between them.
constexpr bool IsRareSymbol(int32_t s) {
  return static_cast<uint32_t>(s - kRepeatDistance) < static_cast<uint32_t>(kNewMatch - kRepeatDistance);
}
constexpr int kSymbolRange = kNewMatch + 257;

// The main symbol of each buffered symbol: itself, or for a new match the
// slot of its length code.
constexpr std::array<uint16_t, kSymbolRange> kMainSymbolOf = [] {
  std::array<uint16_t, kSymbolRange> t{};
  for (int s = 0; s < kNewMatch; s++) t[static_cast<size_t>(s)] = static_cast<uint16_t>(s);
  for (int c3 = 0; c3 < 254; c3++) t[static_cast<size_t>(kNewMatch + 3 + c3)] = static_cast<uint16_t>(kNewMatch + kLengthSlot[static_cast<size_t>(c3)]);
  return t;
}();

// All ones when the condition holds: for selections the compiler leaves
// without a branch.
constexpr uint32_t MaskIf(bool condition) { return 0u - static_cast<uint32_t>(condition); }

// DistSlot of v = D - 1 without a branch. From 512 on the slot is set by the
// top two bits, which v >> 8 keeps: one table covers v < 512 directly and
// v < 131072 by v >> 8; above, the slots are 65536 wide.
constexpr std::array<uint8_t, 1024> kDistSlotOf = [] {
  std::array<uint8_t, 1024> t{};
  for (uint32_t v = 0; v < 512; v++) t[v] = static_cast<uint8_t>(DistSlot(v));
  for (uint32_t k = 2; k < 512; k++) t[512 + k] = static_cast<uint8_t>(DistSlot(k << 8));
  return t;
}();
constexpr uint32_t MatchDistSlot(uint32_t v) {
  const uint32_t wide = MaskIf(v >= 512);
  const uint32_t near = kDistSlotOf[((v & ~wide) | ((512 + (v >> 8)) & wide)) & 1023];
  const uint32_t far = MaskIf(v >= 131072);
  return ((32 + (v >> 16)) & far) | (near & ~far);
}
// Both are steps that never fall: equal at each slot's ends, equal throughout.
static_assert([] {
  for (int j = 0; j < kDistSymbols; j++) {
    const uint32_t first = kDistBase[j], last = kDistBase[j] + (1u << kDistBits[j]) - 1;
    if (MatchDistSlot(first) != DistSlot(first) || MatchDistSlot(last) != DistSlot(last)) return false;
  }
  return true;
}());

// Distance slots of a block's literals (and of 256): no code, no bits. They
// take turns, so that runs of literals do not wait on one counter.
constexpr uint32_t kNoDistance = kDistSymbols;
constexpr int kNoDistanceSlots = 8;

// The LZ tables of one block in the form the symbol loop reads: one entry for
// each buffered symbol that codes without its value, and for those whose slot
// follows from their value the slot's code and extra bits joined.
struct LzCodes {
  CodedBits symbol[kSymbolRange];  // literals, 256..260, new matches (the slot's code and the length's extra bits)
  CodedBits shortMatch[256];       // by distance - 1: the slot's code and the distance's extra bits
  CodedBits repeat[256];           // by coded length: the slot's code and the length's extra bits
  // By slot: the code's length and the extra bits, and what turns D into the
  // code above the extra bits (the code above them, less the slot's D).
  uint8_t distBits[kDistSymbols + kNoDistanceSlots];
  uint32_t distOffset[kDistSymbols + kNoDistanceSlots];
};

}  // namespace

struct BlockEncoderState {
  CodeTable<kMainSymbols> main;
  CodeTable<kDistSymbols> dist;
  CodeTable<kRepeatSymbols> repeat;
  CodeTable<kBitLengthSymbols> bitLength;
  CodeTable<kAudioSymbols> audio[4];
  LzCodes lz;
  uint8_t distSlot[kSymbolCapacity];  // of each buffered symbol, from the count for the write
  TableRuns tableRuns;                // the block's code tables, run coded
  int32_t blockIsAudio;
  // Bits the decoder's look-ups near the end of the last block may fetch
  // beyond what is written (LzLookupReach).
  int32_t lookupReach;
  RepeatMemory repSnapshot;
  AudioState audioWorking;
  AudioState audioCommitted;
  int32_t channelCount;
};

void BlockEncoderRelease::operator()(BlockEncoderState* state) const { delete state; }

namespace {


// LZ counts and tables of the buffered symbols; the cost in bits.
uint32_t CountLzBlock(Encoder& enc, int moreBlocks) {
  BlockEncoderState& st = *enc.block;
  if (moreBlocks) {
    st.main.count[kNewTables]++;
  } else {
    st.main.count[0]++;
    // The next file of a solid chain starts with the new-tables code.
    if (enc.entry.solid) st.main.count[kNewTables]++;
  }
  const int32_t* symbols = enc.symbols.symbols;
  const int32_t* values = enc.symbols.values;
  const int32_t n = enc.symbols.symbolCount;
  uint16_t* const mainCount = st.main.count;
  uint32_t distCount[kDistSymbols + kNoDistanceSlots] = {};
  for (int32_t i = 0; i < n; i++) {
    const int32_t s = symbols[i];
    const uint32_t v = static_cast<uint32_t>(values[i]);
    if (IsRareSymbol(s)) {
      mainCount[s]++;
      if (s < kShortMatch) st.repeat.count[kLengthSlot[v]]++;
      continue;
    }
    mainCount[kMainSymbolOf[static_cast<size_t>(s)]]++;
    const uint32_t match = MaskIf(s >= kNewMatch);
    const uint32_t j = (MatchDistSlot(v - 1) & match) | ((kNoDistance + (static_cast<uint32_t>(i) & (kNoDistanceSlots - 1))) & ~match);
    distCount[j]++;
    st.distSlot[i] = static_cast<uint8_t>(j);
  }
  for (int j = 0; j < kDistSymbols; j++) st.dist.count[j] = static_cast<uint16_t>(distCount[j]);
  st.main.Build(15);
  st.dist.Build(15);
  st.repeat.Build(15);

  uint32_t cost = st.main.Cost(0, kShortMatch);
  for (int k = 0; k < 8; k++) cost += st.main.count[kShortMatch + k] * (st.main.length[kShortMatch + k] + kShortBits[k]);
  for (int k = 0; k < 28; k++) {
    cost += st.main.count[kNewMatch + k] * (st.main.length[kNewMatch + k] + kLengthBits[k]);
    cost += st.repeat.count[k] * (st.repeat.length[k] + kLengthBits[k]);
  }
  for (int k = 0; k < kDistSymbols; k++) cost += st.dist.count[k] * (st.dist.length[k] + kDistBits[k]);
  return cost;
}

// The channel an audio block of channelCount channels starts with.
int32_t AudioFirstChannel(const BlockEncoderState& st) {
  const int32_t committed = st.audioCommitted.currentChannel;
  return committed < st.channelCount ? committed : 0;
}

// Residuals of the block's raw bytes with the bytes dealt round channels
// predictors, from the committed state; the predicted state is left in
// working. The decoder starts a block with fewer channels than its current
// one at channel 0, and so does this.
void PredictAudioBlock(const BlockEncoderState& st, const uint8_t* raw, int32_t n, int32_t channels,
                       AudioState& working, uint8_t* out) {
  working = st.audioCommitted;
  if (working.currentChannel >= channels) working.currentChannel = 0;
  for (int32_t i = 0; i < n; i++) {
    out[i] = PredictAudio(working, raw[i]);
    if (++working.currentChannel == channels) working.currentChannel = 0;
  }
}

// Bits of residuals coded with one table per channel (tables not counted).
uint32_t ResidualCost(const uint8_t* res, int32_t n, int32_t channels, int32_t firstChannel) {
  uint16_t counts[4][kAudioSymbols] = {};
  uint8_t length[kAudioSymbols];
  uint16_t code[kAudioSymbols];
  for (int c = 0; c < channels; c++) counts[c][0] = counts[c][256] = 1;
  int32_t channel = firstChannel;
  for (int32_t i = 0; i < n; i++) {
    counts[channel][res[i]]++;
    if (++channel == channels) channel = 0;
  }
  uint32_t cost = 0;
  for (int c = 0; c < channels; c++) {
    BuildCode(counts[c], kAudioSymbols, 15, length, code);
    for (int sym = 0; sym < kAudioSymbols; sym++) cost += static_cast<uint32_t>(counts[c][sym]) * length[sym];
  }
  return cost;
}

// Audio residuals and tables of the block's raw bytes; the cost in bits.
// The bytes may be dealt round 1, 2 or 4 channels (mono, 8-bit stereo or
// 16-bit mono, 16-bit stereo): the cheapest count is taken, 2 on a tie.
// Data that costs more than twice its LZ coding with 2 channels is no sound
// (text, programs): the other counts are not tried.
uint32_t CountAudioBlock(Encoder& enc, const uint8_t* raw, int32_t n, uint32_t lzCost) {
  BlockEncoderState& st = *enc.block;
  uint8_t* const residuals = enc.residuals.get();
  uint8_t* best = residuals;
  uint8_t* trial = enc.trialResiduals.get();
  AudioState trialState;
  uint32_t bestCost = 0;
  for (int32_t channels : {2, 1, 4}) {
    PredictAudioBlock(st, raw, n, channels, trialState, trial);
    const int32_t first = st.audioCommitted.currentChannel < channels ? st.audioCommitted.currentChannel : 0;
    const uint32_t cost = ResidualCost(trial, n, channels, first);
    if (channels == 2 || cost < bestCost) {
      bestCost = cost;
      st.channelCount = channels;
      st.audioWorking = trialState;
      std::swap(best, trial);
    }
    if (channels == 2 && cost / 2 > lzCost) break;
  }
  if (best != residuals) std::memcpy(residuals, best, static_cast<size_t>(n));

  for (auto& table : st.audio) {
    table.Clear();
    table.count[0] = 1;  // closing code and the next file's table switch
    table.count[256] = 1;
  }
  int32_t channel = AudioFirstChannel(st);
  for (int32_t i = 0; i < n; i++) {
    st.audio[channel].count[residuals[static_cast<size_t>(i)]]++;
    if (++channel == st.channelCount) channel = 0;
  }
  uint32_t cost = 0;
  for (int c = 0; c < st.channelCount; c++) {
    st.audio[c].Build(15);
    cost += st.audio[c].Cost(0, kAudioSymbols);
  }
  return cost;
}

template <int N>
void ScanInto(BlockEncoderState& st, const CodeTable<N>& table) {
  ScanTableRuns(table.length, N, st.bitLength.count, st.tableRuns);
}

// The bit-length code, then the tables scanned into tableRuns.
void SendTables(Encoder& enc) {
  BlockEncoderState& st = *enc.block;
  for (int s = 0; s < kBitLengthSymbols; s++) PutBits(enc, 4, st.bitLength.length[s]);
  SendTableRuns(enc, st.tableRuns, st.bitLength.length, st.bitLength.code);
}

template <int From, int To, int N>
bool AnyCounted(const CodeTable<N>& table) {
  for (int s = From; s < To; s++)
    if (table.count[s] != 0) return true;
  return false;
}

// The entries of the symbols the block holds.
void FillLzCodes(const BlockEncoderState& st, LzCodes& lz) {
  const auto& main = st.main;
  for (int s = 0; s < kShortMatch; s++) lz.symbol[s] = MakeCodedBits(main.length[s], main.code[s]);
  if (AnyCounted<kNewMatch, kMainSymbols>(main)) {
    for (uint32_t c3 = 0; c3 < 254; c3++) {
      const uint32_t k = kLengthSlot[c3];
      const uint32_t m = static_cast<uint32_t>(kNewMatch) + k;
      lz.symbol[kNewMatch + 3 + c3] =
          MakeCodedBits(main.length[m] + kLengthBits[k], static_cast<uint32_t>(main.code[m]) << kLengthBits[k] | (c3 - kLengthBase[k]));
    }
  }
  if (AnyCounted<kShortMatch, kNewTables>(main)) {
    for (uint32_t d = 0; d < 256; d++) {
      const uint32_t k = kShortSlot[d];
      const uint32_t m = static_cast<uint32_t>(kShortMatch) + k;
      lz.shortMatch[d] =
          MakeCodedBits(main.length[m] + kShortBits[k], static_cast<uint32_t>(main.code[m]) << kShortBits[k] | (d - kShortBase[k]));
    }
  }
  if (AnyCounted<kRepeatDistance, kShortMatch>(main)) {
    for (uint32_t v = 0; v < 256; v++) {
      const uint32_t k = kLengthSlot[v];
      lz.repeat[v] = MakeCodedBits(st.repeat.length[k] + kLengthBits[k],
                                   static_cast<uint32_t>(st.repeat.code[k]) << kLengthBits[k] | (v - kLengthBase[k]));
    }
  }
  for (int j = 0; j < kDistSymbols; j++) {
    lz.distBits[j] = static_cast<uint8_t>(st.dist.length[j] + kDistBits[j]);
    lz.distOffset[j] = (static_cast<uint32_t>(st.dist.code[j]) << kDistBits[j]) - kDistBase[j] - 1;
  }
  for (int j = kDistSymbols; j < kDistSymbols + kNoDistanceSlots; j++) {
    lz.distBits[j] = 0;
    lz.distOffset[j] = 0;
  }
}

// Some readers look a code up by fetching as many bits as the longest code of
// its table, and fail where the data ends before them even though the code
// itself is shorter. The look-ups near the end of a block's symbols: how many
// bits the furthest of them fetches beyond the symbols, walking back from the
// last symbol until a look-up that far back cannot reach the end. Codes are
// at most kMaxCodeLength long; the look-ups before the symbols (the tables')
// are taken as that long.
constexpr int32_t kMaxCodeLength = 15;

int32_t LzLookupReach(const BlockEncoderState& st, const int32_t* symbols, const int32_t* values, int32_t n) {
  const int32_t mainWidth = st.main.Longest(), distWidth = st.dist.Longest(), repeatWidth = st.repeat.Longest();
  int32_t span = 0;  // bits from the look-up at hand to the end of the symbols
  int32_t reach = 0;
  auto lookUp = [&](int32_t width, int32_t bits) {
    span += bits;
    reach = std::max(reach, width - span);
  };
  for (int32_t i = n - 1; i >= 0 && span < kMaxCodeLength; i--) {
    const int32_t s = symbols[i];
    const uint32_t v = static_cast<uint32_t>(values[i]);
    if (s >= kNewMatch) {
      const uint32_t j = st.distSlot[i];
      lookUp(distWidth, st.dist.length[j] + kDistBits[j]);
      const uint32_t k = kLengthSlot[static_cast<size_t>(s - kNewMatch - 3)];
      lookUp(mainWidth, st.main.length[kNewMatch + k] + kLengthBits[k]);
    } else if (s >= kShortMatch) {
      const uint32_t k = kShortSlot[v - 1];
      lookUp(mainWidth, st.main.length[kShortMatch + k] + kShortBits[k]);
    } else if (s >= kRepeatDistance) {
      const uint32_t k = kLengthSlot[v];
      lookUp(repeatWidth, st.repeat.length[k] + kLengthBits[k]);
      lookUp(mainWidth, st.main.length[s]);
    } else {
      lookUp(mainWidth, st.main.length[s]);
    }
  }
  return std::max(reach, kMaxCodeLength - span);
}

// The same for an audio block's residuals, each looked up in its channel's table.
int32_t AudioLookupReach(const BlockEncoderState& st, const uint8_t* residuals, int32_t n, int32_t firstChannel) {
  int32_t span = 0, reach = 0;
  for (int32_t i = n - 1; i >= 0 && span < kMaxCodeLength; i--) {
    const auto& table = st.audio[(firstChannel + i) % st.channelCount];
    span += table.length[residuals[static_cast<size_t>(i)]];
    reach = std::max(reach, table.Longest() - span);
  }
  return std::max(reach, kMaxCodeLength - span);
}

void WriteLzBlock(Encoder& enc) {
  BlockEncoderState& st = *enc.block;
  st.repSnapshot = enc.repeat;
  st.tableRuns.count = 0;
  ScanInto(st, st.main);
  ScanInto(st, st.dist);
  ScanInto(st, st.repeat);
  st.bitLength.Build(7);
  PutBits(enc, 2, 0);
  SendTables(enc);

  // The symbols, the longest loop of the encoder: the bit writer stays in
  // registers throughout, and each symbol takes at most three table reads.
  LzCodes& lz = st.lz;
  FillLzCodes(st, lz);
  const int32_t* symbols = enc.symbols.symbols;
  const int32_t* values = enc.symbols.values;
  const int32_t n = enc.symbols.symbolCount;
  BitSink sink(enc);
  for (int32_t i = 0; i < n; i++) {
    const int32_t s = symbols[i];
    const uint32_t v = static_cast<uint32_t>(values[i]);
    if (IsRareSymbol(s)) {
      if (s < kShortMatch) {
        Add(sink, lz.symbol[s]);
        Add(sink, lz.repeat[v]);  // at most 15 + 20 bits
      } else {
        Add(sink, lz.shortMatch[v - 1]);
      }
      sink.Flush();
      continue;
    }
    // A literal's distance slot adds no bits (its value is 0); a new match
    // adds at most 20 + 31.
    Add(sink, lz.symbol[s]);
    const uint32_t j = st.distSlot[i];
    sink.Add(lz.distBits[j], lz.distOffset[j] + v);
    sink.Flush();
  }
  sink.Close();
  st.lookupReach = LzLookupReach(st, symbols, values, n);
}

void WriteAudioBlock(Encoder& enc, int32_t n) {
  BlockEncoderState& st = *enc.block;
  const uint8_t* const residuals = enc.residuals.get();
  st.blockIsAudio = 1;
  // The predictors move on; the residuals start from the channel the block
  // was predicted from, which the copy would overwrite.
  const int32_t firstChannel = AudioFirstChannel(st);
  st.audioCommitted = st.audioWorking;
  st.tableRuns.count = 0;
  for (int c = 0; c < st.channelCount; c++) ScanInto(st, st.audio[c]);
  st.bitLength.Build(7);
  PutBits(enc, 2, 2);
  PutBits(enc, 2, static_cast<uint32_t>(st.channelCount - 1));
  SendTables(enc);
  // The block's LZ symbols are dropped: back to what the last LZ block left.
  enc.repeat = st.repSnapshot;
  int32_t channel = firstChannel;
  for (int32_t i = 0; i < n; i++) {
    st.audio[channel].Put(enc, residuals[static_cast<size_t>(i)]);
    if (++channel == st.channelCount) channel = 0;
  }
  st.lookupReach = AudioLookupReach(st, residuals, n, firstChannel);
  st.audioCommitted.currentChannel = channel;
  st.audioCommitted.channelDelta = st.audioWorking.channelDelta;
}

void ClearAudioState(BlockEncoderState& st) {
  std::memset(&st.audioWorking, 0, sizeof st.audioWorking);
  std::memset(&st.audioCommitted, 0, sizeof st.audioCommitted);
}

}  // namespace

bool OpenBlockEncoder(Encoder& enc) {
  enc.block.reset(new (std::nothrow) BlockEncoderState());
  enc.symbolStorage.reset(new (std::nothrow) int32_t[kSymbolCapacity]());
  enc.valueStorage.reset(new (std::nothrow) int32_t[kSymbolCapacity]());
  enc.residuals.reset(new (std::nothrow) uint8_t[kResidualCapacity]());
  enc.trialResiduals.reset(new (std::nothrow) uint8_t[kResidualCapacity]());
  if (!enc.block || !enc.symbolStorage || !enc.valueStorage || !enc.residuals || !enc.trialResiduals) {
    CloseBlockEncoder(enc);
    SetEncoderStatus(enc, status::noMemory);
    return false;
  }
  enc.symbols = SymbolBuffer{enc.symbolStorage.get(), enc.valueStorage.get(), 0};
  enc.block->channelCount = 2;
  return true;
}

void CloseBlockEncoder(Encoder& enc) {
  enc.block.reset();
  enc.symbolStorage.reset();
  enc.valueStorage.reset();
  enc.residuals.reset();
  enc.trialResiduals.reset();
  enc.symbols = SymbolBuffer{};
}

void ResetBlockEncoder(Encoder& enc) {
  BlockEncoderState& st = *enc.block;
  enc.symbols.symbolCount = 0;
  enc.repeat = RepeatMemory{};
  st.repSnapshot = RepeatMemory{};
  st.blockIsAudio = 0;
  ClearAudioState(st);
  st.channelCount = 0;
  if (enc.hooks.resetPrices) enc.hooks.resetPrices(enc);
}

void WriteTableSwitch(Encoder& enc) {
  BlockEncoderState& st = *enc.block;
  if (st.blockIsAudio)
    st.audio[st.audioCommitted.currentChannel].Put(enc, 256);
  else
    st.main.Put(enc, kNewTables);
  enc.symbols.symbolCount = 0;
  if (enc.hooks.resetPrices) enc.hooks.resetPrices(enc);
}

void EncodeBlock(Encoder& enc, int moreBlocks) {
  BlockEncoderState& st = *enc.block;
  st.main.Clear();
  st.dist.Clear();
  st.repeat.Clear();
  st.bitLength.Clear();
  st.audio[0].Clear();
  st.audio[1].Clear();
  st.blockIsAudio = 0;
  const OptimalParserHooks& hooks = enc.hooks;
  if (hooks.refreshPrices) hooks.refreshPrices(enc);
  if (hooks.clearPriceCounters) hooks.clearPriceCounters(enc);

  // An empty buffer (only after a read error) still gets valid tables.
  uint32_t lzCost = CountLzBlock(enc, moreBlocks);

  bool audio = false;
  int32_t rawLength = 0;
  if (enc.optimal && enc.settings.multimedia == 1 && hooks.audioRangeAvailable && hooks.blockRawRange &&
      hooks.audioRangeAvailable(enc, kResidualCapacity)) {
    const uint8_t* raw = hooks.blockRawRange(enc, &rawLength);
    if (raw != nullptr && rawLength > 0 && rawLength < kResidualCapacity)
      audio = CountAudioBlock(enc, raw, rawLength, lzCost) < lzCost;
  }

  if (audio) {
    WriteAudioBlock(enc, rawLength);
    const auto& table = st.audio[st.audioCommitted.currentChannel];
    table.Put(enc, moreBlocks ? 256 : 0);
    st.lookupReach -= table.length[moreBlocks ? 256 : 0];
  } else {
    WriteLzBlock(enc);
    st.main.Put(enc, moreBlocks ? kNewTables : 0);
    st.lookupReach -= st.main.length[moreBlocks ? kNewTables : 0];
  }
  if (hooks.startNextBlock) hooks.startNextBlock(enc);
}

void FinishBlocks(Encoder& enc) {
  EncodeBlock(enc, 0);
  // Zero bytes after the closing code where the last look-ups would fetch
  // beyond the data; the bits up to the byte's end come free.
  const BlockEncoderState& st = *enc.block;
  int32_t room = enc.out.bitFree % 8;
  while (room < st.lookupReach) {
    PutBits(enc, 8, 0);
    room += 8;
  }
  FinishOutput(enc);
}

bool SeedBlockEncoder(Encoder& enc, const ChainSeed20& seed) {
  BlockEncoderState& st = *enc.block;
  if (seed.channels < 1 || seed.channels > 4 || seed.currentChannel < 0 || seed.currentChannel >= seed.channels)
    return false;
  RepeatMemory rep{};
  for (int i = 0; i < 4; i++) rep.oldDist[i] = seed.oldDist[i];
  rep.oldDistIndex = seed.oldDistIndex;
  rep.lastDist = seed.lastDist;
  // The repeat memory keeps length codes: without the far distances' extra.
  rep.lastLength = seed.lastLength - (seed.lastDist >= 8192) - (seed.lastDist >= 262144);
  enc.repeat = rep;
  st.repSnapshot = rep;
  enc.symbols.symbolCount = 0;
  AudioState audio{};
  for (int ch = 0; ch < 4; ch++) audio.channel[ch] = seed.audio[ch];
  audio.channelDelta = seed.channelDelta;
  audio.currentChannel = seed.currentChannel;
  st.audioCommitted = audio;
  st.audioWorking = audio;
  st.channelCount = seed.channels;
  st.blockIsAudio = seed.audioBlock ? 1 : 0;
  if (seed.audioBlock) {
    for (int ch = 0; ch < seed.channels; ch++) {
      auto& table = st.audio[ch];
      std::memcpy(table.length, seed.lengths + ch * kAudioSymbols, kAudioSymbols);
      CanonicalCodes(table.length, kAudioSymbols, table.code);
    }
    return st.audio[seed.currentChannel].length[256] != 0;
  }
  std::memcpy(st.main.length, seed.lengths, kMainSymbols);
  CanonicalCodes(st.main.length, kMainSymbols, st.main.code);
  return st.main.length[kNewTables] != 0;
}

bool BlockIsAudio(const Encoder& enc) { return enc.block && enc.block->blockIsAudio != 0; }
