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
};

struct Rar5Item {
  Rar5ItemKind kind;
  uint8_t value;      // the literal, or the old distance's index
  uint32_t length;    // as the reader ends up with it
  uint32_t distance;  // of a new match
};

// Items one block may hold: each table's counts stay within 16 bits.
constexpr size_t kRar5BlockItems = 0xFFFF;

// Appends ITEMS as one block with its tables to OUT (starting at a byte
// boundary, ending padded to one). LAST marks the stream's last block.
void AppendRar5Block(const std::vector<Rar5Item>& items, bool last, std::vector<uint8_t>& out);
