// Bridge to the RAR 5 decoder: its state for one solid chain, and one
// entry's decoding into the entry's output. The self-extracting program,
// which reads only our own archives, links the stand-in
// (unpack50_none.cpp) instead.
#pragma once
#include <cstdint>

#include "unrar/bit_input.h"
#include "unrar/decode_result.h"
#include "unrar/window.h"

namespace unrar {

struct Session;

// False in a build without the RAR 5 decoder.
bool HaveUnpack50();

// Decodes SIZE bytes of one RAR 5 entry with the given dictionary from the
// packed source to the sink, through the session's window and bit input.
// continues: the entry continues the chain of the previous one.
DecodeResult DecodeUnpack50Entry(Session& s, ReadPackedFn read, void* readOpaque, uint64_t dictionary,
                                 uint64_t size, bool continues, WindowSinkFn sink, void* sinkOpaque);

void ReleaseUnpack50(Session& s);

}  // namespace unrar
