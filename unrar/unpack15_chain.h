// Bridge to the RAR 1.5 decoder: its state for one solid chain, and one
// entry's decoding into the entry's output.
#pragma once
#include <cstdint>

#include "unrar/bit_input.h"
#include "unrar/decode_result.h"
#include "unrar/window.h"

namespace unrar {

struct Session;

// False until the RAR 1.5 decoder is part of the build.
bool HaveUnpack15();

// Decodes SIZE bytes of one version-15 entry from the packed source to the
// sink. solidContinuation: the entry continues the chain of the previous one.
DecodeResult DecodeUnpack15Entry(Session& s, ReadPackedFn read, void* readOpaque, uint64_t size,
                                 bool solidContinuation, WindowSinkFn sink, void* sinkOpaque);

void ReleaseUnpack15(Session& s);

struct Unpack15State;
// The chain's decoder state; null before the first RAR 1.5 entry.
const Unpack15State* Unpack15StateOf(const Session& s);

}  // namespace unrar
