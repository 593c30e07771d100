#include "compress/hash_chain.h"

#include "compress/block_encoder.h"
#include "compress/block_pipeline.h"
#include "compress/chain_finder.h"
#include "compress/match_state.h"
#include "compress/symbol_store.h"
#include "compress/encoder.h"
#include "compress/output.h"

namespace hash_chain {
namespace {

constexpr int32_t kBlockSymbols = 12288;

// RAR 2.0 data: symbols into the buffer, a block whenever it is full.
template <int kFamily>
struct Rar20Coding {
  static constexpr Constants kC = kFamilies[kFamily];
  static constexpr int32_t kDictionary = kC.dictionaryKb * 1024;
  static constexpr uint32_t kFirstByteMask = kC.firstByteMask;
  static constexpr uint32_t kShift = kC.shift;
  static constexpr int32_t kHashBits = kC.hashBits;
  static constexpr bool kTwoByteChains = true;

  static bool TooFar(const Encoder&, int32_t len, int32_t d) { return d >= 262144 || (len <= 3 && d >= 8192); }

  // Codes the full symbol buffer as a block (on the second thread when
  // there is one). The output stage reports progress from it and may shorten
  // the parse (a cancel), so the state goes out first and bytesLeft comes
  // back.
  static void BeforeItem(Encoder& enc, MatchFinderState& m, int32_t consumed) {
    if (enc.symbols.symbolCount != kBlockSymbols) return;
    enc.finder = m;
    CodeFullBlock(enc, consumed);
    m.bytesLeft = enc.finder.bytesLeft;
  }
  static void Literal(Encoder& enc, MatchFinderState&, uint8_t byte, int32_t) {
    StoreLiteral<kBlockSymbols>(enc, byte);
  }
  static void Match(Encoder& enc, MatchFinderState&, int32_t length, int32_t distance, int32_t) {
    StoreMatch<kBlockSymbols>(enc, length, distance);
  }
};

template <int kFamily>
void Install(CompressorOperations& ops) {
  chain_finder::Finder<Rar20Coding<kFamily>>::Install(ops);
}

}  // namespace

bool InstallFamily(int32_t dictionaryKb, CompressorOperations& ops) {
  switch (dictionaryKb) {
    case 64: Install<0>(ops); return true;
    case 128: Install<1>(ops); return true;
    case 256: Install<2>(ops); return true;
    case 512: Install<3>(ops); return true;
    case 1024: Install<4>(ops); return true;
    default: return false;
  }
}

}  // namespace hash_chain
