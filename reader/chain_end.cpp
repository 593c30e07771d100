/*
 * Runs a whole archive through the library in test mode and turns the decoder state it ends with
 * into a ChainSeed. ReadChainEnd owns the sequence: bind the library, open the archive, test the
 * entries, ask for the state, close, release. The state has to be asked for after the last entry
 * and while the handle is still open. The window bytes go straight into the seed's history, while
 * the two Take functions copy the tables and counters field by field. Reasons for a failure travel
 * in the context's status, not in the return value.
 */
#include "reader/chain_end.h"

#include <cstring>
#include <memory>
#include <new>

#include "interface/chain_seed.h"
#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "reader/library_callback.h"
#include "reader/unrar_binding.h"

namespace {

void TakeV20(const RARChainState20& in, ChainSeed20& out) {
  for (int i = 0; i < 4; i++) out.oldDist[i] = static_cast<int32_t>(in.OldDist[i]);
  // The mask keeps the index inside the four distances: a pointer of 6 becomes 2.
  out.oldDistIndex = static_cast<int32_t>(in.OldDistPtr & 3);
  out.lastDist = static_cast<int32_t>(in.LastDist);
  out.lastLength = static_cast<int32_t>(in.LastLength);
  out.audioBlock = in.AudioBlock != 0;
  out.channels = static_cast<int32_t>(in.Channels);
  out.currentChannel = static_cast<int32_t>(in.CurrentChannel);
  out.channelDelta = in.ChannelDelta;
  for (int ch = 0; ch < 4; ch++) {
    const RARChainAudio& a = in.Audio[ch];
    rar20::AudioChannel& v = out.audio[ch];
    // The copy sizes are those of the seed's fields, so the library's arrays must keep the same
    // element type and count; a layout change has to be made on both sides.
    memcpy(v.weight, a.Weight, sizeof v.weight);
    memcpy(v.delta, a.Delta, sizeof v.delta);
    v.lastDelta = a.LastDelta;
    memcpy(v.errorSum, a.ErrorSum, sizeof v.errorSum);
    v.byteCount = a.ByteCount;
    v.lastByte = a.LastByte;
  }
  static_assert(sizeof out.lengths == sizeof in.Lengths);
  memcpy(out.lengths, in.Lengths, sizeof out.lengths);
}

// The tables are copied as raw bytes by the seed's sizes, the averages, scores and counters by
// assignment. A field added to the seed must be filled here too.
void TakeV15(const RARChainState15& in, ChainSeed15& out) {
  memcpy(out.litOrder, in.LitOrder, sizeof out.litOrder);
  memcpy(out.litNext, in.LitNext, sizeof out.litNext);
  memcpy(out.litPlace, in.LitPlace, sizeof out.litPlace);
  memcpy(out.shortDistOrder, in.ShortDistOrder, sizeof out.shortDistOrder);
  memcpy(out.shortDistPlace, in.ShortDistPlace, sizeof out.shortDistPlace);
  memcpy(out.longDistOrder, in.LongDistOrder, sizeof out.longDistOrder);
  memcpy(out.longDistNext, in.LongDistNext, sizeof out.longDistNext);
  memcpy(out.longDistPlace, in.LongDistPlace, sizeof out.longDistPlace);
  memcpy(out.flagOrder, in.FlagOrder, sizeof out.flagOrder);
  memcpy(out.flagNext, in.FlagNext, sizeof out.flagNext);
  memcpy(out.flagPlace, in.FlagPlace, sizeof out.flagPlace);
  out.litAverage = in.LitAverage;
  out.longDistAverage = in.LongDistAverage;
  out.shortLenAverage = in.ShortLenAverage;
  out.longLenAverage = in.LongLenAverage;
  out.nearDistScore = in.NearDistScore;
  out.nearDistLimit = in.NearDistLimit;
  out.lateScore = in.LateScore;
  out.lateLimit = in.LateLimit;
  out.literalWeight = in.LiteralWeight;
  out.matchWeight = in.MatchWeight;
  out.literalRun = in.LiteralRun;
  out.altCodes = in.AltCodes;
  out.lastMatchDist = in.LastMatchDist;
  out.lastMatchLength = in.LastMatchLength;
  for (int i = 0; i < 4; i++) out.recentDist[i] = in.RecentDist[i];
  out.recentIndex = in.RecentIndex;
}

// Tests every entry; false with the status set when one is not sound.
bool TestEveryEntry(LibraryRun& run, void* handle) {
  ArchiveContext& context = run.context;
  std::unique_ptr<RARHeaderDataEx> header(new (std::nothrow) RARHeaderDataEx{});
  if (header == nullptr) {
    SetStatus(context, status::noMemory);
    return false;
  }
  int code;
  // Cleared before the first header and again after each sound entry, so that an old error value
  // is not taken for the cause of a later failure.
  ClearSystemError();
  while ((code = run.unrar.readHeaderEx(handle, header.get())) == 0) {
    // The size comes in two 32-bit halves, widened before the shift: high 1 and low 5 give
    // 4294967301.
    StartEntryProgress(run, (static_cast<uint64_t>(header->UnpSizeHigh) << 32) | header->UnpSize);
    // A link entry is checked as data: where its target points matters only
    // to an extraction.
    const int result = run.unrar.processFile(handle, RAR_TEST_ANY_LINK, nullptr, nullptr);
    if (result != 0) {
      if (result == ERAR_NO_MEMORY) SetStatus(context, status::noMemory);
      MapProcessResult(context, result == ERAR_UNKNOWN_FORMAT ? ERAR_BAD_DATA : result);
      // A false return must come with a status, so damaged stands in when the mapping has set
      // none.
      if (context.archiveStatus == 0) SetStatus(context, status::damaged);
      return false;
    }
    ClearSystemError();
  }
  if (code == ERAR_EREAD) TellHostArchiveNotRead(context);
  // The loop also ends with a non-zero code at the normal end of the archive; the mapped status,
  // not the code, decides whether the run was sound.
  MapHeaderResult(context, code);
  return context.archiveStatus == 0;
}

}  // namespace

ChainEndRead ReadChainEnd(ArchiveContext& context, size_t historyLimit, ChainSeed* seed) {
  // The window's room first: a failed allocation then leaves no archive open.
  seed->history.resize(historyLimit);
  LibraryRun run(context);
  if (!BindUnrar(run)) return ChainEndRead::failed;
  void* handle = OpenArchiveWithLibrary(run, RAR_OM_EXTRACT);
  if (handle == nullptr) {
    ReleaseUnrar(run);
    return ChainEndRead::failed;
  }
  ChainEndRead answer = ChainEndRead::failed;
  if (TestEveryEntry(run, handle)) {
    // The entries are sound from here on, so a missing function, a refused request or no memory
    // for the state means unavailable, not failed.
    answer = ChainEndRead::unavailable;
    std::unique_ptr<RARChainState> state(new (std::nothrow) RARChainState{});
    if (state != nullptr && run.unrar.getChainState != nullptr) {
      state->StructSize = sizeof(RARChainState);
      state->Window = seed->history.data();
      state->WindowCapacity = static_cast<unsigned int>(historyLimit);
      // The second test lets the resize below only shrink the history: with a limit of 4096 and
      // 1000 bytes delivered, 1000 remain. On any other answer the history keeps its full
      // requested size and holds no usable chain end.
      if (run.unrar.getChainState(handle, state.get()) == ERAR_SUCCESS && state->WindowBytes <= historyLimit) {
        seed->version = static_cast<int32_t>(state->Version);
        seed->chainBytes = static_cast<uint64_t>(state->ChainBytesHigh) << 32 | state->ChainBytesLow;
        seed->history.resize(state->WindowBytes);
        TakeV20(state->V20, seed->v20);
        TakeV15(state->V15, seed->v15);
        answer = ChainEndRead::read;
      }
    }
  }
  // The handle belongs to the library, so it is closed before the library is released.
  run.unrar.closeArchive(handle);
  ReleaseUnrar(run);
  return answer;
}
