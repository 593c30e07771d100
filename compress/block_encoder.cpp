#include "compress/block_encoder.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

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
  void Put(int symbol) const { PutBits(length[symbol], code[symbol]); }
  void PutTo(BitSink& sink, int symbol) const { sink.Put(length[symbol], code[symbol]); }
  // Bits of the symbols counted, without extra bits.
  uint32_t Cost(int from, int to) const {
    uint32_t sum = 0;
    for (int s = from; s < to; s++) sum += static_cast<uint32_t>(count[s]) * length[s];
    return sum;
  }
};

constexpr int32_t kResidualCapacity = 65536;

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

// Owned storage; symbolBuffer and the state point into it while open.
thread_local std::unique_ptr<BlockEncoderState> state;
thread_local std::unique_ptr<int32_t[]> symbolStorage;
thread_local std::unique_ptr<int32_t[]> valueStorage;
thread_local std::unique_ptr<uint8_t[]> residuals;
thread_local std::unique_ptr<uint8_t[]> trialResiduals;  // a channel count being tried


// LZ counts and tables of the buffered symbols; the cost in bits.
uint32_t CountLzBlock(int moreBlocks) {
  BlockEncoderState& st = *state;
  if (moreBlocks) {
    st.main.count[kNewTables]++;
  } else {
    st.main.count[0]++;
    // The next file of a solid chain starts with the new-tables code.
    if (context.solidArchive) st.main.count[kNewTables]++;
  }
  const int32_t* symbols = symbolBuffer.symbols;
  const int32_t* values = symbolBuffer.values;
  for (int32_t i = 0; i < symbolBuffer.symbolCount; i++) {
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
int32_t AudioFirstChannel() {
  const int32_t committed = state->audioCommitted.currentChannel;
  return committed < state->channelCount ? committed : 0;
}

// Residuals of the block's raw bytes with the bytes dealt round channels
// predictors, from the committed state; the predicted state is left in
// working. The decoder starts a block with fewer channels than its current
// one at channel 0, and so does this.
void PredictAudioBlock(const uint8_t* raw, int32_t n, int32_t channels, AudioState& working, uint8_t* out) {
  working = state->audioCommitted;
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
uint32_t CountAudioBlock(const uint8_t* raw, int32_t n, uint32_t lzCost) {
  BlockEncoderState& st = *state;
  uint8_t* best = residuals.get();
  uint8_t* trial = trialResiduals.get();
  AudioState trialState;
  uint32_t bestCost = 0;
  for (int32_t channels : {2, 1, 4}) {
    PredictAudioBlock(raw, n, channels, trialState, trial);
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
  if (best != residuals.get()) std::memcpy(residuals.get(), best, static_cast<size_t>(n));

  for (auto& table : st.audio) {
    table.Clear();
    table.count[0] = 1;  // closing code and the next file's table switch
    table.count[256] = 1;
  }
  int32_t channel = AudioFirstChannel();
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
void ScanInto(const CodeTable<N>& table) {
  ScanTable(table.length, N, state->bitLength.count);
}

template <int N>
void SendFrom(const CodeTable<N>& table) {
  SendTable(table.length, N, state->bitLength.length, state->bitLength.code);
}

void PutBitLengthCode() {
  for (int s = 0; s < kBitLengthSymbols; s++) PutBits(4, state->bitLength.length[s]);
}

void WriteLzBlock() {
  BlockEncoderState& st = *state;
  st.repSnapshot = repeatMemory;
  ScanInto(st.main);
  ScanInto(st.dist);
  ScanInto(st.repeat);
  st.bitLength.Build(7);
  PutBits(2, 0);
  PutBitLengthCode();
  SendFrom(st.main);
  SendFrom(st.dist);
  SendFrom(st.repeat);

  // The symbols, the longest loop of the encoder: the bit writer stays in
  // registers throughout.
  const int32_t* symbols = symbolBuffer.symbols;
  const int32_t* values = symbolBuffer.values;
  const int32_t n = symbolBuffer.symbolCount;
  BitSink sink;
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

void WriteAudioBlock(int32_t n) {
  BlockEncoderState& st = *state;
  st.blockIsAudio = 1;
  // The predictors move on; the residuals start from the channel the block
  // was predicted from, which the copy would overwrite.
  const int32_t firstChannel = AudioFirstChannel();
  st.audioCommitted = st.audioWorking;
  for (int c = 0; c < st.channelCount; c++) ScanTable(st.audio[c].length, kAudioSymbols, st.bitLength.count);
  st.bitLength.Build(7);
  PutBits(2, 2);
  PutBits(2, static_cast<uint32_t>(st.channelCount - 1));
  PutBitLengthCode();
  for (int c = 0; c < st.channelCount; c++)
    SendTable(st.audio[c].length, kAudioSymbols, st.bitLength.length, st.bitLength.code);
  // The block's LZ symbols are dropped: back to what the last LZ block left.
  repeatMemory = st.repSnapshot;
  int32_t channel = firstChannel;
  for (int32_t i = 0; i < n; i++) {
    st.audio[channel].Put(residuals[static_cast<size_t>(i)]);
    if (++channel == st.channelCount) channel = 0;
  }
  st.audioCommitted.currentChannel = channel;
  st.audioCommitted.channelDelta = st.audioWorking.channelDelta;
}

void ClearAudioState() {
  std::memset(&state->audioWorking, 0, sizeof state->audioWorking);
  std::memset(&state->audioCommitted, 0, sizeof state->audioCommitted);
}

}  // namespace

int OpenBlockEncoder() {
  state.reset(new (std::nothrow) BlockEncoderState());
  symbolStorage.reset(new (std::nothrow) int32_t[kSymbolCapacity]());
  valueStorage.reset(new (std::nothrow) int32_t[kSymbolCapacity]());
  residuals.reset(new (std::nothrow) uint8_t[kResidualCapacity]());
  trialResiduals.reset(new (std::nothrow) uint8_t[kResidualCapacity]());
  if (!state || !symbolStorage || !valueStorage || !residuals || !trialResiduals) {
    CloseBlockEncoder();
    SetEncoderStatus(status::noMemory);
    return 0;
  }
  symbolBuffer = SymbolBuffer{symbolStorage.get(), valueStorage.get(), 0};
  state->channelCount = 2;
  return 1;
}

void CloseBlockEncoder() {
  state.reset();
  symbolStorage.reset();
  valueStorage.reset();
  residuals.reset();
  trialResiduals.reset();
  symbolBuffer = SymbolBuffer{};
}

void ResetBlockEncoder() {
  symbolBuffer.symbolCount = 0;
  repeatMemory = RepeatMemory{};
  state->repSnapshot = RepeatMemory{};
  state->blockIsAudio = 0;
  ClearAudioState();
  state->channelCount = 0;
  if (optimalHooks.resetPrices) optimalHooks.resetPrices();
}

void WriteTableSwitch() {
  BlockEncoderState& st = *state;
  if (st.blockIsAudio)
    st.audio[st.audioCommitted.currentChannel].Put(256);
  else
    st.main.Put(kNewTables);
  symbolBuffer.symbolCount = 0;
  if (optimalHooks.resetPrices) optimalHooks.resetPrices();
}

void EncodeBlock(int moreBlocks) {
  BlockEncoderState& st = *state;
  st.main.Clear();
  st.dist.Clear();
  st.repeat.Clear();
  st.bitLength.Clear();
  st.audio[0].Clear();
  st.audio[1].Clear();
  st.blockIsAudio = 0;
  if (optimalHooks.refreshPrices) optimalHooks.refreshPrices();
  if (optimalHooks.clearPriceCounters) optimalHooks.clearPriceCounters();

  // An empty buffer (only after a read error) still gets valid tables.
  uint32_t lzCost = CountLzBlock(moreBlocks);

  bool audio = false;
  int32_t rawLength = 0;
  if (context.optimalSelected && context.compression.multimedia == 1 && optimalHooks.audioRangeAvailable &&
      optimalHooks.blockRawRange && optimalHooks.audioRangeAvailable(kResidualCapacity)) {
    const uint8_t* raw = optimalHooks.blockRawRange(&rawLength);
    if (raw != nullptr && rawLength > 0 && rawLength < kResidualCapacity)
      audio = CountAudioBlock(raw, rawLength, lzCost) < lzCost;
  }

  if (audio) {
    WriteAudioBlock(rawLength);
    st.audio[st.audioCommitted.currentChannel].Put(moreBlocks ? 256 : 0);
  } else {
    WriteLzBlock();
    st.main.Put(moreBlocks ? kNewTables : 0);
  }
  if (optimalHooks.startNextBlock) optimalHooks.startNextBlock();
}

void FinishBlocks() {
  EncodeBlock(0);
  FinishOutput();
}

int BlockIsAudio() { return state ? state->blockIsAudio : 0; }
