// Arbitrary bytes as the PPM blocks of one RAR 2.9 entry: the model, its
// memory and the range decoder must end every input with a status. The
// first block always restarts the model, in at most 4 MB to keep runs fast.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "unrar/bit_input.h"
#include "unrar/ppmd.h"

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

ptrdiff_t Read(void* opaque, uint8_t* dst, size_t size) {
  auto* s = static_cast<Source*>(opaque);
  // A few bytes at a time: refills fall between and within symbols.
  size_t n = s->size - s->pos;
  if (n > size) n = size;
  if (n > 61) n = 61;
  std::memcpy(dst, s->data + s->pos, n);
  s->pos += n;
  return static_cast<ptrdiff_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> input(data, data + size);
  input[0] |= 0xA0;  // a PPM block that restarts the model
  input[1] &= 3;     // 1..4 MB
  Source src{input.data(), input.size(), 0};
  unrar::BitInput in;
  if (!in.Ready()) return 0;
  in.Reset(Read, &src);
  unrar::Ppmd ppm;
  int escape = 2;
  if (ppm.StartBlock(in, escape) != unrar::DecodeResult::kOk) return 0;
  // Output bounded as the LZ decoder bounds it by the entry's size.
  for (size_t out = 0; out < (1u << 22);) {
    const int c = ppm.DecodeChar(in);
    if (c < 0) return 0;
    if (c != escape) {
      out++;
      continue;
    }
    const int code = ppm.DecodeChar(in);
    if (code < 0 || code == 2) return 0;
    if (code == 0) {
      // New tables: only PPM ones are followed here.
      in.AlignToByte();
      if (in.NeedsRefill()) in.Refill();
      if ((in.Peek16() & 0x8000) == 0) return 0;
      if (ppm.StartBlock(in, escape) != unrar::DecodeResult::kOk) return 0;
      continue;
    }
    // Filter records, matches and the escape byte: their bytes come
    // through the model like any other.
    const int extra = code == 3 ? 1 : code == 4 ? 4 : code == 5 ? 1 : 0;
    for (int i = 0; i < extra; i++)
      if (ppm.DecodeChar(in) < 0) return 0;
    out += code == 4 ? 32 : code == 5 ? 4 : 1;
  }
  return 0;
}
