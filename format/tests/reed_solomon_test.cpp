// The erasure code: any R lost sectors of a code come back, data or parity;
// R + 1 do not.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "format/reed_solomon.h"

namespace {

struct Code {
  std::vector<std::vector<uint8_t>> data, parity;
};

Code MakeCode(int k, int r, size_t size, std::mt19937& rng) {
  Code c;
  c.data.assign(static_cast<size_t>(k), std::vector<uint8_t>(size));
  for (auto& d : c.data)
    for (auto& b : d) b = static_cast<uint8_t>(rng());
  c.parity.assign(static_cast<size_t>(r), std::vector<uint8_t>(size, 0));
  // Parity sector j is the sum over all data sectors i of coefficient(j, i) times data i.
  // MultiplyAdd accumulates, which is why the parity sectors start as zeros.
  for (int j = 0; j < r; j++)
    for (int i = 0; i < k; i++)
      gf256::MultiplyAdd(c.parity[static_cast<size_t>(j)].data(), c.data[static_cast<size_t>(i)].data(), size,
                         CauchyCoefficient(j, i, r));
  return c;
}

TEST(ReedSolomon, FieldInverseAndProduct) {
  // Starts at 1 because zero has no inverse.
  for (int a = 1; a < 256; a++) EXPECT_EQ(gf256::Multiply(static_cast<uint8_t>(a), gf256::Inverse(static_cast<uint8_t>(a))), 1);
  EXPECT_EQ(gf256::Multiply(2, 0x80), 0x1D);  // x * x^7 = x^8 = x^4 + x^3 + x^2 + 1
}

TEST(ReedSolomon, AnyRLostSectorsComeBack) {
  std::mt19937 rng(7);
  struct Shape { int k, r; };
  // 128 + 128 and 250 + 6 both make 256 sectors, as many as a byte has values.
  for (const Shape s : {Shape{1, 1}, Shape{10, 3}, Shape{200, 54}, Shape{128, 128}, Shape{250, 6}}) {
    for (int trial = 0; trial < 20; trial++) {
      Code c = MakeCode(s.k, s.r, 64, rng);
      const Code whole = c;
      // From 0 to r inclusive, so both an undamaged code and the full limit can come up.
      const int lose = static_cast<int>(rng() % static_cast<unsigned>(s.r + 1));
      std::vector<bool> dl(static_cast<size_t>(s.k)), pl(static_cast<size_t>(s.r));
      // n advances only when a sector is newly lost; a repeated draw is tried again. It ends
      // because lose is at most r, fewer than the k + r sectors.
      for (int n = 0; n < lose;) {
        const unsigned at = static_cast<unsigned>(rng() % static_cast<unsigned>(s.k + s.r));
        // Numbers below k are data, the rest parity: with 10 + 3, 11 is parity sector 1.
        auto lost = at < static_cast<unsigned>(s.k) ? dl.begin() + at : pl.begin() + (at - static_cast<unsigned>(s.k));
        if (*lost) continue;
        *lost = true;
        auto& sector = at < static_cast<unsigned>(s.k) ? c.data[at] : c.parity[at - static_cast<unsigned>(s.k)];
        // Overwritten with noise, so that recovery cannot succeed by leaving the sector alone.
        for (auto& b : sector) b = static_cast<uint8_t>(rng());
        n++;
      }
      std::vector<uint8_t*> dp, pp;
      for (auto& d : c.data) dp.push_back(d.data());
      for (auto& p : c.parity) pp.push_back(p.data());
      // Sectors are rebuilt in place through the pointers, hence the comparison with the copy
      // taken before the damage.
      ASSERT_TRUE(RecoverLostSectors(dp, dl, pp, pl, 64)) << s.k << "+" << s.r;
      EXPECT_EQ(c.data, whole.data) << s.k << "+" << s.r << " lost " << lose;
      EXPECT_EQ(c.parity, whole.parity);
    }
  }
}

TEST(ReedSolomon, MoreThanRLostIsRefused) {
  std::mt19937 rng(9);
  Code c = MakeCode(20, 4, 16, rng);
  std::vector<bool> dl(20), pl(4);
  // Three data and two parity sectors make five lost, one more than the four parity sectors can
  // restore.
  dl[0] = dl[5] = dl[19] = true;
  pl[1] = pl[2] = true;
  std::vector<uint8_t*> dp, pp;
  for (auto& d : c.data) dp.push_back(d.data());
  for (auto& p : c.parity) pp.push_back(p.data());
  EXPECT_FALSE(RecoverLostSectors(dp, dl, pp, pl, 16));
}

}  // namespace
