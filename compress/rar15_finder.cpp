// The RAR 1.5 copy of the hash-chain match finder: a 64 KB window, a 16-bit
// hash, no length-2 matches, and every item coded at once.
#include <algorithm>

#include "compress/chain_finder.h"
#include "compress/hash_chain.h"
#include "compress/match_state.h"
#include "compress/rar15_coder.h"
#include "compress/output.h"

namespace hash_chain {
namespace {

struct Rar15Coding {
  static constexpr int32_t kDictionary = 65536;
  static constexpr uint32_t kFirstByteMask = 0x0F;
  static constexpr uint32_t kShift = 6;
  static constexpr int32_t kHashBits = 16;
  static constexpr bool kTwoByteChains = false;

  // The decoder has no length-2 match, a 3-byte match only below the coder's
  // current near-distance limit and a 4-byte match only below 32768.
  static bool TooFar(const Encoder& enc, int32_t len, int32_t d) {
    return len <= 2 || (len == 3 && static_cast<uint32_t>(d) >= enc.rar15.nearDistLimit) ||
           (len == 4 && d >= 32768);
  }

  static void BeforeItem(Encoder&, MatchFinderState&, int32_t) {}

  static void Literal(Encoder& enc, MatchFinderState& m, uint8_t byte, int32_t consumed) {
    enc.out.consumedBytes = consumed;
    EncodeItem(enc, 0, byte);
    RunOutAfterFailure(enc, m);
  }
  // The match starts one position before windowPos. One whose length readers
  // would decode differently goes out as its literals.
  static void Match(Encoder& enc, MatchFinderState& m, int32_t length, int32_t distance, int32_t consumed) {
    enc.out.consumedBytes = consumed;
    if (IsAmbiguousMatch(enc, static_cast<uint32_t>(distance), static_cast<uint32_t>(length))) {
      const uint8_t* bytes = enc.tables.window + m.windowPos - 1;
      for (int32_t i = 0; i < length; i++) EncodeItem(enc, 0, bytes[i]);
      enc.rar15.counts.ambiguousMatches++;
    } else {
      EncodeItem(enc, static_cast<uint32_t>(distance), static_cast<uint32_t>(length));
    }
    RunOutAfterFailure(enc, m);
  }

  // A full output buffer may have met a write failure or a cancel (nothing
  // more is written), or found the data incompressible: the parse ends soon.
  static void RunOutAfterFailure(const Encoder& enc, MatchFinderState& m) {
    if (EncoderFailed(enc) || enc.out.incompressible != 0) m.bytesLeft = std::min(m.bytesLeft, kCancelRunOut);
  }
};

}  // namespace

void InstallRar15(CompressorOperations& ops) { chain_finder::Finder<Rar15Coding>::Install(ops); }

}  // namespace hash_chain
