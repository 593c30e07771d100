// One file's data coded as a member of a chain, by whichever encoder codes
// it: the host's, or an entry worker's into memory.
#pragma once
#include <cstdint>

struct Encoder;
struct EntryCoding;

// The file's data (coding.input, size bytes) coded by enc as one member of a
// chain: RAR 2.0 data, or RAR 1.5 data, into the encoder's sink.
void CompressData(Encoder& enc, const EntryCoding& coding, int64_t size, int chainStart);
void CompressRar15Data(Encoder& enc, const EntryCoding& coding, int64_t size, int chainStart);
