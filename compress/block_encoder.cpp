#include "compress/block_encoder.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "compress/encoder.h"
#include "compress/huffman_code.h"
#include "compress/output.h"
#include "compress/table_coding.h"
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
  void PutTo(BitSink& sink, int symbol) const { sink.Put(length[symbol], code[symbol]); }
  // Bits of the symbols counted, without extra bits.
  uint32_t Cost(int from, int to) const {
    uint32_t sum = 0;
    for (int s = from; s < to; s++) sum += static_cast<uint32_t>(count[s]) * length[s];
    return sum;
  }
};

constexpr int32_t kResidualCapacity = 65536;

}  // namespace

struct BlockEncoderState {
  CodeTable<kMainSymbols> main;
  CodeTable<kDistSymbols> dist;
  CodeTable<kRepeatSymbols> repeat;
  CodeTable<kBitLengthSymbols> bitLength;
  CodeTable<kAudioSymbols> audio[4];
  int32_t blockIsAudio;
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
  for (int32_t i = 0; i < enc.symbols.symbolCount; i++) {
    int32_t s = symbols[i];
    if (s < kRepeatDistance || (s >= kShortMatch && s < kNewTables)) {
      st.main.count[s]++;
    } else if (s < kShortMatch) {
      st.main.count[s]++;
      st.repeat.count[kLengthSlot[static_cast<size_t>(values[i])]]++;
    } else {
      st.main.count[kNewMatch + kLengthSlot[static_cast<size_t>(s - kNewMatch - 3)]]++;
      st.dist.count[DistSlot(static_cast<uint32_t>(values[i] - 1))]++;
    }
  }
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
  ScanTable(table.length, N, st.bitLength.count);
}

template <int N>
void SendFrom(Encoder& enc, const CodeTable<N>& table) {
  SendTable(enc, table.length, N, enc.block->bitLength.length, enc.block->bitLength.code);
}

void PutBitLengthCode(Encoder& enc) {
  for (int s = 0; s < kBitLengthSymbols; s++) PutBits(enc, 4, enc.block->bitLength.length[s]);
}

void WriteLzBlock(Encoder& enc) {
  BlockEncoderState& st = *enc.block;
  st.repSnapshot = enc.repeat;
  ScanInto(st, st.main);
  ScanInto(st, st.dist);
  ScanInto(st, st.repeat);
  st.bitLength.Build(7);
  PutBits(enc, 2, 0);
  PutBitLengthCode(enc);
  SendFrom(enc, st.main);
  SendFrom(enc, st.dist);
  SendFrom(enc, st.repeat);

  // The symbols, the longest loop of the encoder: the bit writer stays in
  // registers throughout.
  const int32_t* symbols = enc.symbols.symbols;
  const int32_t* values = enc.symbols.values;
  const int32_t n = enc.symbols.symbolCount;
  BitSink sink(enc);
  for (int32_t i = 0; i < n; i++) {
    int32_t s = symbols[i];
    uint32_t v = static_cast<uint32_t>(values[i]);
    if (s <= kRepeatLast) {
      st.main.PutTo(sink, s);
    } else if (s < kShortMatch) {
      st.main.PutTo(sink, s);
      uint32_t k = kLengthSlot[v];
      st.repeat.PutTo(sink, static_cast<int>(k));
      sink.Put(kLengthBits[k], v - kLengthBase[k]);
    } else if (s < kNewTables) {
      st.main.PutTo(sink, s);
      uint32_t k = kShortSlot[v - 1];
      sink.Put(kShortBits[k], v - kShortBase[k] - 1);
    } else {
      uint32_t c3 = static_cast<uint32_t>(s - kNewMatch - 3);
      uint32_t k = kLengthSlot[c3];
      st.main.PutTo(sink, kNewMatch + static_cast<int>(k));
      sink.Put(kLengthBits[k], c3 - kLengthBase[k]);
      uint32_t j = DistSlot(v - 1);
      st.dist.PutTo(sink, static_cast<int>(j));
      sink.Put(kDistBits[j], v - kDistBase[j] - 1);
    }
  }
  sink.Close();
}

void WriteAudioBlock(Encoder& enc, int32_t n) {
  BlockEncoderState& st = *enc.block;
  const uint8_t* const residuals = enc.residuals.get();
  st.blockIsAudio = 1;
  // The predictors move on; the residuals start from the channel the block
  // was predicted from, which the copy would overwrite.
  const int32_t firstChannel = AudioFirstChannel(st);
  st.audioCommitted = st.audioWorking;
  for (int c = 0; c < st.channelCount; c++) ScanTable(st.audio[c].length, kAudioSymbols, st.bitLength.count);
  st.bitLength.Build(7);
  PutBits(enc, 2, 2);
  PutBits(enc, 2, static_cast<uint32_t>(st.channelCount - 1));
  PutBitLengthCode(enc);
  for (int c = 0; c < st.channelCount; c++)
    SendTable(enc, st.audio[c].length, kAudioSymbols, st.bitLength.length, st.bitLength.code);
  // The block's LZ symbols are dropped: back to what the last LZ block left.
  enc.repeat = st.repSnapshot;
  int32_t channel = firstChannel;
  for (int32_t i = 0; i < n; i++) {
    st.audio[channel].Put(enc, residuals[static_cast<size_t>(i)]);
    if (++channel == st.channelCount) channel = 0;
  }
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
    st.audio[st.audioCommitted.currentChannel].Put(enc, moreBlocks ? 256 : 0);
  } else {
    WriteLzBlock(enc);
    st.main.Put(enc, moreBlocks ? kNewTables : 0);
  }
  if (hooks.startNextBlock) hooks.startNextBlock(enc);
}

void FinishBlocks(Encoder& enc) {
  EncodeBlock(enc, 0);
  FinishOutput(enc);
}

bool BlockIsAudio(const Encoder& enc) { return enc.block && enc.block->blockIsAudio != 0; }
