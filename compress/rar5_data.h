// RAR 5 data of one entry, coded by an encoder's RAR 5 coder and handed to
// its sink as the other formats' data is: buffers with the input consumed
// by then, progress points between them, the grown and incompressible
// flags, the CRC register over the plain bytes.
#pragma once
#include <cstdint>

struct Encoder;
struct EntryCoding;

// The level of the RAR 5 coder for a compression type: 1 fast .. 5 best.
constexpr int Rar5LevelOfType(int32_t type) { return type < 1 ? 1 : type > 5 ? 5 : type; }

// SIZE bytes of coding.input. chainStart 1 starts a new chain (a new window
// sized for what it will hold: the entry, or a whole solid archive);
// 0 continues the window of the entry before.
void CompressRar5Data(Encoder& enc, const EntryCoding& coding, int64_t size, int chainStart);
