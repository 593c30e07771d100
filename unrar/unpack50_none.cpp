// The RAR 5 decoder's stand-in for the self-extracting program: such data
// is not supported there.
#include "unrar/session.h"
#include "unrar/unpack50_chain.h"

namespace unrar {

struct Unpack50Chain {};

void Unpack50ChainDeleter::operator()(Unpack50Chain* chain) const { delete chain; }

bool HaveUnpack50() { return false; }

DecodeResult DecodeUnpack50Entry(Session&, ReadPackedFn, void*, uint64_t, uint64_t, bool, WindowSinkFn, void*) {
  return DecodeResult::kUnsupported;
}

void ReleaseUnpack50(Session& s) { s.unpack50.reset(); }

}  // namespace unrar
