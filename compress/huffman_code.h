// Length-limited canonical Huffman codes from symbol frequencies.
#pragma once
#include <cstdint>

constexpr int kMaxCodeSymbols = 306;

// Frequencies freq[0..n-1] (2 <= n <= kMaxCodeSymbols) give lengths (0 for unused
// symbols, at most limit) and canonical codes written most significant bit
// first. At least two symbols always get a code. The repair of over-long
// codes needs room below the limit, which 1 << limit >= 2 * n always leaves
// (the coders use 15 for up to 306 symbols, 7 for 19).
void BuildCode(const uint16_t* freq, int n, int limit, uint8_t* length, uint16_t* code);

// The canonical codes of lengths[0..n-1] (0: no code), as a decoder builds
// them: shorter codes first, within one length in symbol order.
void CanonicalCodes(const uint8_t* length, int n, uint16_t* code);
