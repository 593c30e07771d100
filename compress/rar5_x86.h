// The x86 filter of RAR 5 data: the relative targets of calls (E8) and, in
// the second form, jumps (E9) made absolute within a 16 MB span, so that
// calls to one routine look alike to the match finder. The reader turns
// them back.
#pragma once
#include <cstddef>
#include <cstdint>

// The filter type worth using on a block (kRar5FilterE8 or
// kRar5FilterE8E9), or 0 when the block does not look like x86 code.
uint8_t ChooseRar5X86Filter(const uint8_t* data, size_t size);

// Rewrites the block of LENGTH bytes that starts START bytes into its entry.
void ApplyRar5X86Filter(uint8_t* data, uint32_t length, uint32_t start, bool jumps);
