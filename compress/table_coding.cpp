#include "compress/table_coding.h"

#include "compress/output.h"

namespace {

// Walks the runs of equal lengths and hands each coded item to emit(symbol,
// extraBits, extraValue). A run ends at its maximum or where the value changes.
template <typename Emit>
void WalkRuns(const uint8_t* lengths, int n, Emit emit) {
  int prev = -1;
  int next = lengths[0];
  int count = 0;
  int maxCount = next == 0 ? 138 : 7;
  int minCount = next == 0 ? 3 : 4;
  for (int i = 0; i < n; i++) {
    int cur = next;
    next = i + 1 < n ? lengths[i + 1] : -1;
    if (++count < maxCount && cur == next) continue;
    if (count < minCount) {
      while (count-- > 0) emit(cur, 0, 0);
    } else if (cur != 0) {
      if (cur != prev) {
        emit(cur, 0, 0);
        count--;
      }
      emit(16, 2, count - 3);
    } else if (count <= 10) {
      emit(17, 3, count - 3);
    } else {
      emit(18, 7, count - 11);
    }
    count = 0;
    prev = cur;
    if (next == 0) {
      maxCount = 138;
      minCount = 3;
    } else if (cur == next) {
      maxCount = 6;
      minCount = 3;
    } else {
      maxCount = 7;
      minCount = 4;
    }
  }
}

}  // namespace

void ScanTable(const uint8_t* lengths, int n, uint16_t* counts) {
  WalkRuns(lengths, n, [counts](int symbol, int, int) { counts[symbol]++; });
}

void SendTable(Encoder& enc, const uint8_t* lengths, int n, const uint8_t* blLength, const uint16_t* blCode) {
  WalkRuns(lengths, n, [&](int symbol, int extraBits, int extra) {
    if (EncoderFailed(enc)) return;
    PutBits(enc, blLength[symbol], blCode[symbol]);
    if (extraBits > 0) PutBits(enc, extraBits, static_cast<uint32_t>(extra));
  });
}
