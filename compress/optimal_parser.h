// The parser of the strongest setting (RAR 2.0, 1024 KB, type 4): a binary
// tree match finder over the whole dictionary that finds the nearest match
// of every length, and a shortest-path search over up to 4095 positions that
// picks the literals and matches of lowest estimated bit cost. It fills the
// same symbol buffer as the hash-chain parsers and hands the block encoder
// the raw bytes of each block, so that sampled sound can be coded as audio.
#pragma once
#include <cstddef>
#include <cstdint>

struct Encoder;

// Allocates the encoder's parser for a dictionary of that many bytes
// (1,048,576 is the only size it is built for) and installs its operations
// and the block encoder's hooks. False when memory is short; nothing then
// stays allocated.
bool CreateOptimalParser(Encoder& enc, int32_t dictionaryBytes);
void ReleaseOptimalParser(Encoder& enc);

// Bytes the parser holds while it exists (the memory of the strongest setting).
size_t OptimalParserBytes(const Encoder& enc);
