// The chain's state after the last entry decoded, handed to a writer that
// continues the chain: the window's last bytes and the decoder's tables,
// distances and adaptive state, as the next entry's data is decoded with.
#include <algorithm>
#include <cstring>

#include "common/call_boundary.h"
#include "unrar/session.h"
#include "unrar/unpack15.h"
#include "unrar/unpack15_chain.h"

namespace unrar {

// Fails before writing anything while no tables have been read, so the caller can refuse with the
// output untouched.
bool Unpack20::ExportChainState(RARChainState20& out) const {
  if (!tablesRead_) return false;
  for (unsigned i = 0; i < 4; i++) out.OldDist[i] = matches_.oldDist[i];
  // Masked to an index into the four distances: 5 becomes 1.
  out.OldDistPtr = matches_.oldDistPtr & 3;
  out.LastDist = matches_.lastDist;
  out.LastLength = matches_.lastLength;
  out.AudioBlock = audioBlock_ ? 1 : 0;
  out.Channels = channels_;
  out.CurrentChannel = currentChannel_;
  out.ChannelDelta = channelDelta_;
  for (unsigned ch = 0; ch < 4; ch++) {
    const rar20::AudioChannel& v = channel_[ch];
    RARChainAudio& a = out.Audio[ch];
    std::memcpy(a.Weight, v.weight, sizeof a.Weight);
    std::memcpy(a.Delta, v.delta, sizeof a.Delta);
    a.LastDelta = v.lastDelta;
    std::memcpy(a.ErrorSum, v.errorSum, sizeof a.ErrorSum);
    a.ByteCount = v.byteCount;
    a.LastByte = v.lastByte;
  }
  // The copy takes its size from the destination, so a change to either table's size must stop the
  // build rather than truncate or overread.
  static_assert(sizeof out.Lengths == sizeof oldLengths_);
  std::memcpy(out.Lengths, oldLengths_, sizeof out.Lengths);
  return true;
}

namespace {

// Copies the adaptive tables and scalars but not the window, which FillChainState handles since
// its length depends on the caller's buffer.
void ExportUnpack15(const Unpack15State& s, RARChainState15& out) {
  std::memcpy(out.LitOrder, s.litOrder.data(), sizeof out.LitOrder);
  std::memcpy(out.LitNext, s.litNext.data(), sizeof out.LitNext);
  std::memcpy(out.LitPlace, s.litPlace.data(), sizeof out.LitPlace);
  std::memcpy(out.ShortDistOrder, s.shortDistOrder.data(), sizeof out.ShortDistOrder);
  std::memcpy(out.ShortDistPlace, s.shortDistPlace.data(), sizeof out.ShortDistPlace);
  std::memcpy(out.LongDistOrder, s.longDistOrder.data(), sizeof out.LongDistOrder);
  std::memcpy(out.LongDistNext, s.longDistNext.data(), sizeof out.LongDistNext);
  std::memcpy(out.LongDistPlace, s.longDistPlace.data(), sizeof out.LongDistPlace);
  std::memcpy(out.FlagOrder, s.flagOrder.data(), sizeof out.FlagOrder);
  std::memcpy(out.FlagNext, s.flagNext.data(), sizeof out.FlagNext);
  std::memcpy(out.FlagPlace, s.flagPlace.data(), sizeof out.FlagPlace);
  out.LitAverage = s.litAverage;
  out.LongDistAverage = s.longDistAverage;
  out.ShortLenAverage = s.shortLenAverage;
  out.LongLenAverage = s.longLenAverage;
  out.NearDistScore = s.nearDistScore;
  out.NearDistLimit = s.nearDistLimit;
  out.LateScore = s.lateScore;
  out.LateLimit = s.lateLimit;
  out.LiteralWeight = s.literalWeight;
  out.MatchWeight = s.matchWeight;
  out.LiteralRun = s.literalRun;
  out.AltCodes = s.altCodes;
  out.LastMatchDist = s.lastMatchDist;
  out.LastMatchLength = s.lastMatchLength;
  for (unsigned i = 0; i < 4; i++) out.RecentDist[i] = s.recentDist[i];
  out.RecentIndex = s.recentIndex;
}

// The last n bytes of a ring of size bytes whose next write goes to pos.
void CopyRingTail(const uint8_t* ring, uint32_t size, uint32_t pos, uint32_t n, uint8_t* out) {
  // Size must be a power of two for the mask to wrap, and n no larger than size. With size 16, pos
  // 3 and n 5, start is 14: two bytes come from the ring's end, then three from its beginning.
  const uint32_t start = (pos - n) & (size - 1);
  const uint32_t first = n < size - start ? n : size - start;
  std::memcpy(out, ring + start, first);
  std::memcpy(out + first, ring, n - first);
}

// Picks the decoder by the chain's version and fills only that version's part, V15 or V20. Each
// refusal returns before the first write to out.
int FillChainState(Session& s, RARChainState& out) {
  if (!s.chainUsable || s.volume.rar5) return ERAR_UNKNOWN_FORMAT;
  uint64_t total = 0;
  if (s.chainVersion == 15) {
    const Unpack15State* chain = Unpack15StateOf(s);
    if (chain == nullptr) return ERAR_UNKNOWN_FORMAT;
    const Unpack15State& st = *chain;
    total = st.chainBytes;
    // Limited by what was decoded, what the window holds and what the caller can take. With 1000
    // bytes decoded and a capacity of 300, the newest 300 are copied. A null Window gives 0, so
    // the tables can be had without the history.
    const uint32_t n = static_cast<uint32_t>(
        std::min<uint64_t>({total, kUnpack15WindowSize, out.Window != nullptr ? out.WindowCapacity : 0u}));
    if (n != 0) CopyRingTail(st.window.data(), kUnpack15WindowSize, st.windowPos, n, out.Window);
    out.WindowBytes = n;
    ExportUnpack15(st, out.V15);
  } else if (s.chainVersion == 20) {
    // Comes before the window copy, so a failure leaves the caller's buffer alone.
    if (!s.unpack20.ExportChainState(out.V20)) return ERAR_UNKNOWN_FORMAT;
    total = s.window.Total();
    const uint32_t n = static_cast<uint32_t>(
        std::min<uint64_t>({total, s.window.Size(), out.Window != nullptr ? out.WindowCapacity : 0u}));
    // Addressed by offset in the decoded stream, not by ring position: a total of 1000 with n 300
    // starts at 700.
    if (n != 0) s.window.CopyOut(total - n, n, out.Window);
    out.WindowBytes = n;
  } else {
    return ERAR_UNKNOWN_FORMAT;
  }
  out.Version = s.chainVersion;
  // The full decoded count, which may exceed WindowBytes, split into 32-bit halves: 0x100000005
  // gives low 5 and high 1.
  out.ChainBytesLow = static_cast<unsigned int>(total);
  out.ChainBytesHigh = static_cast<unsigned int>(total >> 32);
  return ERAR_SUCCESS;
}

}  // namespace
}  // namespace unrar

extern "C" {

int UNRAR_CALL RARGetChainState(void* handle, RARChainState* state) {
  if (handle == nullptr || state == nullptr) return ERAR_UNKNOWN;
  // The caller must set StructSize before the call. Only an exact match passes, so a larger
  // structure is refused as well as a smaller one, and nothing is written to a layout that differs
  // in size.
  if (state->StructSize != sizeof(RARChainState)) return ERAR_SMALL_BUF;
  auto& s = *static_cast<unrar::Session*>(handle);
  return CallAtBoundary([&] { return unrar::FillChainState(s, *state); },
                        [] { return static_cast<int>(ERAR_NO_MEMORY); });
}

}  // extern "C"
