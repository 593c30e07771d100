/*
 * Turns a table of code lengths into run items and either counts them or writes them as bits.
 * Counting and writing share one run walk, so the counts used to build the bit-length code agree
 * with the symbols written later. The walk can also keep its items, so several tables are sent in
 * one go without being walked again.
 */
#include "compress/table_coding.h"

#include "compress/output.h"

namespace {

// Walks the runs of equal lengths and hands each coded item to emit(symbol,
// extraBits, extraValue). A run ends at its maximum or where the value changes.
template <typename Emit>
void WalkRuns(const uint8_t* lengths, int n, Emit emit) {
  int prev = -1;
  // Read before the loop, so n must be at least 1.
  int next = lengths[0];
  int count = 0;
  int maxCount = next == 0 ? 138 : 7;
  int minCount = next == 0 ? 3 : 4;
  for (int i = 0; i < n; i++) {
    int cur = next;
    // The -1 after the last entry equals no length, so the final run is always flushed.
    next = i + 1 < n ? lengths[i + 1] : -1;
    if (++count < maxCount && cur == next) continue;
    if (count < minCount) {
      while (count-- > 0) emit(cur, 0, 0);
    } else if (cur != 0) {
      // Symbol 16 can only repeat, so a new value goes out once by itself first: seven 5s after a
      // 3 become 5, then 16 with extra 3.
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
      // These limits also hold for zeros that go on after a full run of 138.
      minCount = 3;
    } else if (cur == next) {
      // The run hit its maximum and goes on; its value is already known, so 16 alone covers the
      // next 3 to 6.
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
    // The walk has no early exit, so after a failure the remaining items are skipped here.
    if (EncoderFailed(enc)) return;
    PutBits(enc, blLength[symbol], blCode[symbol]);
    if (extraBits > 0) PutBits(enc, extraBits, static_cast<uint32_t>(extra));
  });
}

void ScanTableRuns(const uint8_t* lengths, int n, uint16_t* counts, TableRuns& runs) {
  uint16_t* items = runs.items;
  // Appending starts at the count already in runs, so the caller sets it to zero before the first
  // table.
  int32_t count = runs.count;
  WalkRuns(lengths, n, [counts, items, &count](int symbol, int, int extra) {
    counts[symbol]++;
    items[count++] = static_cast<uint16_t>(symbol | extra << 5);
  });
  runs.count = count;
}

void SendTableRuns(Encoder& enc, const TableRuns& runs, const uint8_t* blLength, const uint16_t* blCode) {
  // Each symbol's code with room for its extra bits below.
  constexpr uint8_t kExtraBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
  uint8_t bits[19];
  uint32_t high[19];
  for (int s = 0; s < 19; s++) {
    bits[s] = static_cast<uint8_t>(blLength[s] + kExtraBits[s]);
    // The code moves up to leave its extra bits free: code 5 of symbol 17 becomes 40, and extra 7
    // makes it 47 in a single write.
    high[s] = static_cast<uint32_t>(blCode[s]) << kExtraBits[s];
  }
  BitSink sink(enc);
  for (int32_t i = 0; i < runs.count; i++) {
    const uint32_t item = runs.items[i];
    const uint32_t symbol = item & 31;
    sink.Put(bits[symbol], high[symbol] | item >> 5);
  }
  sink.Close();
}
