// CRC-32 by carry-less multiplication (x86 PCLMULQDQ), for the long runs of
// file data: four 128-bit lanes fold 64 bytes a step, then one lane is left,
// whose 16 bytes and the tail go through the table form. The processor is
// asked at run time (FoldAvailable); without the instruction, or on other
// processors, callers keep the table form of common/crc32.h. Compiled only
// where a caller includes it: the self-extracting stub does not.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/crc32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define RARFMT_CRC32_FOLD 1
#endif

namespace crc32 {

// x^e mod P in the register's reflected order (bit 31 - i holds x^i).
constexpr uint32_t PowerOfX(int e) {
  uint32_t r = 0x80000000u;
  for (int k = 0; k < e; k++) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  return r;
}

// Folding constants. A lane's bit j is the coefficient of x^(127 - j) as it
// stands; moving it D bits on multiplies its low half (the higher powers) by
// x^(D + 64) and its high half by x^D. A carry-less product of two halves in
// this order comes out one power low, hence the - 1; the constant sits in the
// upper 32 bits of its half (bit 63 - i holds x^i).
constexpr uint64_t FoldConstant(int e) { return uint64_t{PowerOfX(e - 1)} << 32; }

#ifdef RARFMT_CRC32_FOLD

inline bool FoldAvailable() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  return (c & bit_PCLMUL) != 0 && (d & bit_SSE2) != 0;
}

#if defined(__i386__)
// The 32-bit ABIs promise less stack alignment than SSE spills need.
#define RARFMT_CRC32_FOLD_ATTRIBUTES __attribute__((target("pclmul,sse2"), force_align_arg_pointer))
#else
#define RARFMT_CRC32_FOLD_ATTRIBUTES __attribute__((target("pclmul,sse2")))
#endif

RARFMT_CRC32_FOLD_ATTRIBUTES inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Moves the lane x on by the distance the constants k stand for.
RARFMT_CRC32_FOLD_ATTRIBUTES inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// The bare register update as Update does it; at least 64 bytes.
RARFMT_CRC32_FOLD_ATTRIBUTES inline uint32_t UpdateFolded(const Tables& t, uint32_t crc, const void* data,
                                                          size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(FoldConstant(512)),
                                       static_cast<long long>(FoldConstant(512 + 64)));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(FoldConstant(128)),
                                       static_cast<long long>(FoldConstant(128 + 64)));
  // The register enters as the first four bytes' complement.
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(p + 16);
  __m128i x2 = Load(p + 32);
  __m128i x3 = Load(p + 48);
  p += 64;
  size -= 64;
  while (size >= 64) {
    x0 = _mm_xor_si128(Fold(x0, by512), Load(p));
    x1 = _mm_xor_si128(Fold(x1, by512), Load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, by512), Load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, by512), Load(p + 48));
    p += 64;
    size -= 64;
  }
  __m128i x = _mm_xor_si128(Fold(x0, by128), x1);
  x = _mm_xor_si128(Fold(x, by128), x2);
  x = _mm_xor_si128(Fold(x, by128), x3);
  while (size >= 16) {
    x = _mm_xor_si128(Fold(x, by128), Load(p));
    p += 16;
    size -= 16;
  }
  // The lane holds what is left to divide: its 16 bytes from a zero register.
  uint8_t lane[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
  return Update(t, Update(t, 0, lane, sizeof lane), p, size);
}

#undef RARFMT_CRC32_FOLD_ATTRIBUTES

#else

inline bool FoldAvailable() { return false; }
inline uint32_t UpdateFolded(const Tables& t, uint32_t crc, const void* data, size_t size) {
  return Update(t, crc, data, size);
}

#endif

}  // namespace crc32
