/*
 * Runs one RAR 5 entry through a decoder kept in the session, created on first use and reused
 * afterwards so that tables and distances survive along a solid chain. An entry that starts a
 * chain resets window and decoder together.
 */
#include "unrar/unpack50_chain.h"

#include <new>

#include "unrar/session.h"
#include "unrar/unpack50.h"

namespace unrar {

struct Unpack50Chain {
  Unpack50 decoder;
};

void Unpack50ChainDeleter::operator()(Unpack50Chain* chain) const { delete chain; }

bool HaveUnpack50() { return true; }

DecodeResult DecodeUnpack50Entry(Session& s, ReadPackedFn read, void* readOpaque, uint64_t dictionary,
                                 uint64_t size, bool continues, WindowSinkFn sink, void* sinkOpaque) {
  if (!s.unpack50) {
    if (continues) return DecodeResult::kBadData;  // no chain to continue
    s.unpack50.reset(new (std::nothrow) Unpack50Chain);
    if (!s.unpack50) return DecodeResult::kNoMemory;
  }
  const uint32_t limit = Unpack50::WindowLimit(dictionary, continues ? s.window.Total() : 0, size);
  if (limit == 0) return DecodeResult::kUnsupported;  // more memory than the library sets aside
  if (!continues) {
    s.window.StartChain();
    s.unpack50->decoder.Reset();
  }
  s.input.Reset(read, readOpaque);
  const DecodeResult r = s.unpack50->decoder.Decode(s.input, s.window, limit, size, sink, sinkOpaque);
  // The session's window outlives this call, so it must not keep a sink that was set for this
  // entry.
  s.window.SetSink(nullptr, nullptr);
  return r;
}

void ReleaseUnpack50(Session& s) { s.unpack50.reset(); }

}  // namespace unrar
