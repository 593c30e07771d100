// The end of the archive's solid chain, decoded once through the reading
// library: every entry is tested, then the library hands over the decoder's
// state after the last one.
#pragma once
#include <cstddef>

struct ArchiveContext;
struct ChainSeed;

enum class ChainEndRead {
  read,         // every entry sound; seed holds the chain's end
  unavailable,  // every entry sound, but the library cannot hand the state over
  failed,       // an entry or the archive could not be read: the status says why
};

// historyLimit: the most of the chain's last bytes wanted.
ChainEndRead ReadChainEnd(ArchiveContext& context, size_t historyLimit, ChainSeed* seed);
