#include "compress/rar5_x86.h"

#include "common/little_endian.h"
#include "compress/rar5_block.h"

namespace {

constexpr uint32_t kSpan = 0x1000000;

// A call's target near its own address: the field's top byte is 00 or FF.
bool IsNearTarget(const uint8_t* field) { return field[3] == 0x00 || field[3] == 0xFF; }

}  // namespace

uint8_t ChooseRar5X86Filter(const uint8_t* data, size_t size) {
  size_t calls = 0, nearCalls = 0, jumps = 0, nearJumps = 0;
  for (size_t i = 0; i + 4 < size;) {
    const uint8_t op = data[i++];
    if (op != 0xE8 && op != 0xE9) continue;
    const bool nearTarget = IsNearTarget(data + i);
    if (op == 0xE8) {
      calls++;
      nearCalls += nearTarget;
    } else {
      jumps++;
      nearJumps += nearTarget;
    }
    // The reader skips a field whether it changed it or not.
    i += 4;
  }
  // Code has a call every few hundred bytes, nearly all near; other data has
  // E8 bytes now and then, with targets anywhere.
  if (nearCalls < size / 1024 || nearCalls * 4 < calls * 3) return 0;
  return nearJumps * 4 >= jumps * 3 && nearJumps >= size / 8192 ? kRar5FilterE8E9 : kRar5FilterE8;
}

void ApplyRar5X86Filter(uint8_t* data, uint32_t length, uint32_t start, bool jumps) {
  const uint8_t second = jumps ? 0xE9 : 0xE8;
  for (uint32_t i = 0; i + 4 < length;) {
    const uint8_t op = data[i++];
    if (op != 0xE8 && op != second) continue;
    // Offsets count from the address field, modulo the span. The reader's
    // mapping is one to one: targets within the span become absolute, those
    // it would mistake for absolute ones move out of its way.
    const uint32_t offset = (start + i) % kSpan;
    const uint32_t target = le::Load32(data + i);
    if (target + offset < kSpan) {
      le::Store32(data + i, target + offset);
    } else if (target < kSpan) {
      le::Store32(data + i, target - kSpan);
    }
    i += 4;
  }
}
