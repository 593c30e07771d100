// A RAR 5 block: the parse's items coded with four Huffman tables (main,
// distance, aligned low distance bits, repeat lengths) that go in front of
// them, behind the block's own header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum class Rar5ItemKind : uint8_t {
  kLiteral,     // one byte
  kMatch,       // a new distance
  kOld,         // one of the four old distances (index), any length
  kRepeatLast,  // the last distance with the last length
  kFilter,      // a filtered block starts here: its length, and the type as value
};

struct Rar5Item {
  Rar5ItemKind kind;
  uint8_t value;      // the literal, or the old distance's index
  uint32_t length;    // as the reader ends up with it; a filtered block's bytes
  uint32_t distance;  // of a new match
};

// Filter types as the reader knows them.
constexpr uint8_t kRar5FilterE8 = 1;
constexpr uint8_t kRar5FilterE8E9 = 2;

// Items one block may hold: each table's counts stay within 16 bits.
constexpr size_t kRar5BlockItems = 0xFFFF;

// Appends ITEMS as one block with its tables to OUT (starting at a byte
// boundary, ending padded to one). LAST marks the stream's last block.
void AppendRar5Block(const std::vector<Rar5Item>& items, bool last, std::vector<uint8_t>& out);
