// GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D), and the
// Cauchy erasure code over it.
#include "format/reed_solomon.h"

#include <algorithm>
#include <array>

namespace {

struct FieldTables {
  // Two logarithms add up to at most 508, so the doubled table is indexed without a reduction
  // modulo 255.
  std::array<uint8_t, 512> exp{};
  // Zero has no logarithm; its entry stays 0 and must not be used, which is why products test for
  // zero first.
  std::array<uint8_t, 256> log{};
  // Products split by nibble: c * x = low[c][x & 15] ^ high[c][x >> 4].
  std::array<std::array<uint8_t, 16>, 256> low{};
  std::array<std::array<uint8_t, 16>, 256> high{};
};

constexpr FieldTables MakeFieldTables() {
  FieldTables t;
  unsigned x = 1;
  for (int i = 0; i < 255; i++) {
    t.exp[static_cast<size_t>(i)] = static_cast<uint8_t>(x);
    t.log[x] = static_cast<uint8_t>(i);
    x <<= 1;
    // Brings x back below 256: 0x80 doubled is 0x100, which becomes 0x1D.
    if (x & 0x100) x ^= 0x11D;
  }
  // The powers repeat after 255 steps, so exp[255] is 1 again; Inverse(1) reads that entry.
  for (int i = 255; i < 512; i++) t.exp[static_cast<size_t>(i)] = t.exp[static_cast<size_t>(i - 255)];
  auto mul = [&t](unsigned a, unsigned b) -> uint8_t {
    return a == 0 || b == 0 ? 0 : t.exp[static_cast<size_t>(t.log[a] + t.log[b])];
  };
  for (unsigned c = 0; c < 256; c++) {
    for (unsigned n = 0; n < 16; n++) {
      t.low[c][n] = mul(c, n);
      t.high[c][n] = mul(c, n << 4);
    }
  }
  return t;
}

constexpr FieldTables kField = MakeFieldTables();

}  // namespace

namespace gf256 {

// Adds logarithms: for 0x80 and 2 they are 7 and 1, and exp[8] is 0x1D.
uint8_t Multiply(uint8_t a, uint8_t b) {
  return a == 0 || b == 0 ? 0 : kField.exp[static_cast<size_t>(kField.log[a] + kField.log[b])];
}

// a must not be zero. For 2 this is exp[254] = 0x8E, and 2 * 0x8E reduces to 1.
uint8_t Inverse(uint8_t a) { return kField.exp[static_cast<size_t>(255 - kField.log[a])]; }

// Addition in this field is XOR and is its own inverse, so the same call adds a sector's share to
// parity and takes it out again.
void MultiplyAdd(uint8_t* dst, const uint8_t* src, size_t n, uint8_t c) {
  if (c == 0) return;
  const uint8_t* low = kField.low[c].data();
  const uint8_t* high = kField.high[c].data();
  for (size_t i = 0; i < n; i++) dst[i] ^= static_cast<uint8_t>(low[src[i] & 15] ^ high[src[i] >> 4]);
}

}  // namespace gf256

// Making and repairing must pass the same number of rows, since it shifts the columns. rows +
// column must stay below 256 to fit an element. Row 1, column 3 of 2 rows: 1 ^ 5 = 4, whose
// inverse is 0x47.
uint8_t CauchyCoefficient(int row, int column, int rows) {
  // x_j + y_i never vanishes: rows and columns take distinct field elements.
  return gf256::Inverse(static_cast<uint8_t>(row ^ (rows + column)));
}

bool RecoverLostSectors(const std::vector<uint8_t*>& data, const std::vector<bool>& dataLost,
                        const std::vector<uint8_t*>& parity, const std::vector<bool>& parityLost, size_t sectorSize) {
  const int k = static_cast<int>(data.size());
  const int r = static_cast<int>(parity.size());
  std::vector<int> lost, rows;
  for (int i = 0; i < k; i++)
    if (dataLost[static_cast<size_t>(i)]) lost.push_back(i);
  for (int j = 0; j < r && rows.size() < lost.size(); j++)
    if (!parityLost[static_cast<size_t>(j)]) rows.push_back(j);
  int parityGone = 0;
  for (int j = 0; j < r; j++) parityGone += parityLost[static_cast<size_t>(j)] ? 1 : 0;
  // Lost data and lost parity together may number at most r. This also ensures that one surviving
  // row was found per lost sector, so rows[a] below is in range. Nothing has been written when
  // false is returned.
  if (static_cast<int>(lost.size()) + parityGone > r) return false;
  const size_t e = lost.size();
  if (e > 0) {
    // Syndromes: each chosen parity row less what the data that stayed gives.
    std::vector<std::vector<uint8_t>> syndrome(e, std::vector<uint8_t>(sectorSize));
    for (size_t a = 0; a < e; a++) {
      const int j = rows[a];
      std::copy(parity[static_cast<size_t>(j)], parity[static_cast<size_t>(j)] + sectorSize, syndrome[a].begin());
      for (int i = 0; i < k; i++)
        if (!dataLost[static_cast<size_t>(i)])
          gf256::MultiplyAdd(syndrome[a].data(), data[static_cast<size_t>(i)], sectorSize, CauchyCoefficient(j, i, r));
    }
    // Gauss-Jordan on the e x e part of the matrix, applied to its inverse.
    std::vector<std::vector<uint8_t>> m(e, std::vector<uint8_t>(e)), inv(e, std::vector<uint8_t>(e));
    for (size_t a = 0; a < e; a++) {
      // Unknowns are the lost sectors, equations the chosen rows. Any square part of a Cauchy
      // matrix can be inverted, so the pivot search below finds an entry.
      for (size_t c = 0; c < e; c++) m[a][c] = CauchyCoefficient(rows[a], lost[c], r);
      inv[a][a] = 1;
    }
    for (size_t c = 0; c < e; c++) {
      size_t p = c;
      while (p < e && m[p][c] == 0) p++;
      if (p == e) return false;
      std::swap(m[p], m[c]);
      std::swap(inv[p], inv[c]);
      const uint8_t scale = gf256::Inverse(m[c][c]);
      for (size_t x = 0; x < e; x++) {
        m[c][x] = gf256::Multiply(m[c][x], scale);
        inv[c][x] = gf256::Multiply(inv[c][x], scale);
      }
      for (size_t a = 0; a < e; a++) {
        if (a == c || m[a][c] == 0) continue;
        // Copied first, because the loop clears m[a][c] while f is still needed for the rest of
        // the row.
        const uint8_t f = m[a][c];
        for (size_t x = 0; x < e; x++) {
          m[a][x] ^= gf256::Multiply(f, m[c][x]);
          inv[a][x] ^= gf256::Multiply(f, inv[c][x]);
        }
      }
    }
    // Each lost sector is its row of the inverse times the syndromes. These were all computed
    // before, so overwriting the data here does not disturb them.
    for (size_t c = 0; c < e; c++) {
      uint8_t* out = data[static_cast<size_t>(lost[c])];
      std::fill(out, out + sectorSize, uint8_t{0});
      for (size_t a = 0; a < e; a++) gf256::MultiplyAdd(out, syndrome[a].data(), sectorSize, inv[c][a]);
    }
  }
  // Lost parity is made again from the data, now whole.
  for (int j = 0; j < r; j++) {
    if (!parityLost[static_cast<size_t>(j)]) continue;
    uint8_t* out = parity[static_cast<size_t>(j)];
    // Cleared first, since MultiplyAdd would otherwise add to the damaged bytes. This step must
    // follow the data's recovery, because it reads all k sectors.
    std::fill(out, out + sectorSize, uint8_t{0});
    for (int i = 0; i < k; i++)
      gf256::MultiplyAdd(out, data[static_cast<size_t>(i)], sectorSize, CauchyCoefficient(j, i, r));
  }
  return true;
}
