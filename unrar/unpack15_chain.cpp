#include "unrar/unpack15_chain.h"

#include "unrar/session.h"

namespace unrar {

struct Unpack15Chain {};

void Unpack15ChainDeleter::operator()(Unpack15Chain* chain) const { delete chain; }

bool HaveUnpack15() { return false; }

DecodeResult DecodeUnpack15Entry(Session&, ReadPackedFn, void*, uint64_t, bool, WindowSinkFn, void*) {
  return DecodeResult::kBadData;
}

void ReleaseUnpack15(Session& s) { s.unpack15.reset(); }

}  // namespace unrar
