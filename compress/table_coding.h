// Run coding of code-length tables with the bit-length code: 0..15 a length,
// 16 repeats the previous length 3..6 times, 17 and 18 give 3..10 and 11..138
// zero lengths. Each table is coded on its own.
#pragma once
#include <cstdint>

// Adds to counts[0..18] the bit-length symbols that SendTable would write.
void ScanTable(const uint8_t* lengths, int n, uint16_t* counts);
// Writes the table with the bit-length code (lengths and codes of 19 symbols).
struct Encoder;
void SendTable(Encoder& enc, const uint8_t* lengths, int n, const uint8_t* blLength, const uint16_t* blCode);

// The same in one walk for tables sent one after another: the count keeps
// each table's items, and the write sends them all.
constexpr int kMaxTableRunItems = 4 * 257;
struct TableRuns {
  uint16_t items[kMaxTableRunItems];  // the symbol in the low 5 bits, its extra value above
  int32_t count;
};
// As ScanTable, and appends the items to runs (at most kMaxTableRunItems in all).
void ScanTableRuns(const uint8_t* lengths, int n, uint16_t* counts, TableRuns& runs);
// Writes the items of runs, as SendTable writes each table.
void SendTableRuns(Encoder& enc, const TableRuns& runs, const uint8_t* blLength, const uint16_t* blCode);
