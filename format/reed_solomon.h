// An erasure code over GF(2^8) for the recovery record: R parity sectors
// made from K data sectors (K + R <= 256) such that any R lost sectors of
// the K + R, data or parity, come back. The code is systematic Reed-Solomon
// in Cauchy form: parity row j is the sum over data sectors i of
// d_i / (x_j + y_i) with x_j = j and y_i = R + i, and every square part of a
// Cauchy matrix is invertible, so the lost sectors are one linear solve away.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kMaxCodeSectors = 256;

namespace gf256 {
uint8_t Multiply(uint8_t a, uint8_t b);
uint8_t Inverse(uint8_t a);  // a != 0
// dst[n] ^= c * src[n]: the one loop the code spends its time in.
void MultiplyAdd(uint8_t* dst, const uint8_t* src, size_t n, uint8_t c);
}  // namespace gf256

// The coefficient of data sector i in parity row j of a code with R rows.
uint8_t CauchyCoefficient(int row, int column, int rows);

// Rebuilds the lost sectors of one code: data[i] and parity[j] point at
// sectorSize bytes each; those marked lost are overwritten. False when more
// than R are lost.
bool RecoverLostSectors(const std::vector<uint8_t*>& data, const std::vector<bool>& dataLost,
                        const std::vector<uint8_t*>& parity, const std::vector<bool>& parityLost, size_t sectorSize);
