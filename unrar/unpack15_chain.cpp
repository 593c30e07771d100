/*
 * Keeps one RAR 1.5 decoder state in the session, creating it on the first entry and resetting it
 * before each decode, so solid entries find the window their predecessors left.
 */
#include "unrar/unpack15_chain.h"

#include <new>

#include "unrar/session.h"
#include "unrar/unpack15.h"

namespace unrar {

struct Unpack15Chain {
  Unpack15State state;
};

// Defined where Unpack15Chain is complete, so delete runs its destructor.
void Unpack15ChainDeleter::operator()(Unpack15Chain* chain) const { delete chain; }

bool HaveUnpack15() { return true; }

DecodeResult DecodeUnpack15Entry(Session& s, ReadPackedFn read, void* readOpaque, uint64_t size,
                                 bool solidContinuation, WindowSinkFn sink, void* sinkOpaque) {
  if (!s.unpack15) {
    if (solidContinuation) return DecodeResult::kBadData;  // no chain to continue
    s.unpack15.reset(new (std::nothrow) Unpack15Chain);
    // A state whose reader is not ready is dropped at once, so a later entry cannot pick it up.
    if (s.unpack15 && !s.unpack15->state.input.Ready()) s.unpack15.reset();
    if (!s.unpack15) return DecodeResult::kNoMemory;
  }
  ResetUnpack15(s.unpack15->state, solidContinuation);
  Unpack15Input input;
  input.read = read;
  input.opaque = readOpaque;
  Unpack15Output output;
  output.write = sink;
  output.opaque = sinkOpaque;
  switch (DecodeUnpack15(s.unpack15->state, input, size, output)) {
    case kUnpack15Ok: return DecodeResult::kOk;
    case kUnpack15ReadError: return DecodeResult::kReadError;
    case kUnpack15WriteStopped: return DecodeResult::kStopped;
    // Bad codes, bad distances and truncated input all end here.
    default: return DecodeResult::kBadData;
  }
}

void ReleaseUnpack15(Session& s) { s.unpack15.reset(); }

// The session keeps ownership; the pointer dangles after ReleaseUnpack15.
const Unpack15State* Unpack15StateOf(const Session& s) { return s.unpack15 ? &s.unpack15->state : nullptr; }

}  // namespace unrar
