#include "compress/chain_seed.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/archive_format.h"
#include "compress/block_encoder.h"
#include "compress/compressor.h"
#include "compress/encoder.h"
#include "compress/output.h"
#include "compress/rar15_coder.h"
#include "interface/chain_seed.h"

namespace {

int32_t DiscardOutput(void*, const uint8_t*, int32_t, int32_t) { return 0; }

// Codes the chain's last bytes as the first file of a chain, output thrown
// away: the match finder's window and chains end up as after the chain.
// False when the parse did not run over all of them.
bool PrimeMatchFinder(Encoder& enc, const ChainSeed& seed, bool rar15) {
  const EncoderSink sink = enc.sink;
  enc.sink = EncoderSink{DiscardOutput, nullptr, nullptr};
  // The parse must reach the end whatever the bytes: below the size at
  // which data that does not compress is given up on (a byte of the
  // dictionary's reach at most).
  const size_t size = std::min<size_t>(seed.history.size(), kIncompressibleProbe - 1);
  EntryCoding coding{};
  coding.solid = 1;
  coding.source = seed.history.data() + (seed.history.size() - size);
  coding.sourceLeft = static_cast<int32_t>(size);
  enc.entry = coding;
  ResetEntryOutput(enc);
  enc.out.unpackedSize = coding.sourceLeft;
  if (rar15) {
    ResetRar15Coder(enc, Rar15Reset::full);
    BeginFirstFile(enc);
    ResetBitWriter(enc);
    CompressFile(enc);
    FinishRar15Stream(enc);
  } else {
    BeginFirstFile(enc);
    ResetBlockEncoder(enc);
    ResetBitWriter(enc);
    CompressFile(enc);
    FinishBlocks(enc);
  }
  enc.sink = sink;
  const bool whole = !EncoderFailed(enc) && enc.out.consumedBytes == static_cast<int32_t>(size);
  ResetEntryOutput(enc);
  enc.entry = EntryCoding{};
  return whole;
}

}  // namespace

bool SeedEncoder(Encoder& enc, const ChainSeed& seed) {
  const bool rar15 = enc.settings.archiveFormat == kRar15Format;
  if (seed.version != (rar15 ? 15 : 20) || StoresOnly(enc.settings) || seed.history.empty()) return false;
  // Only bytes of the chain may be reached, and no further back than the
  // dictionary.
  const int32_t window = rar15 ? 65536 : enc.settings.dictionaryKb * 1024;
  if (seed.history.size() > seed.chainBytes || static_cast<int64_t>(seed.history.size()) > window) return false;
  if (!PrimeMatchFinder(enc, seed, rar15)) return false;
  if (rar15) {
    SeedRar15Coder(enc, seed.v15);
    // A next file that does not compress rolls back to here.
    SaveCompressorState(enc);
    return true;
  }
  return SeedBlockEncoder(enc, seed.v20);
}
