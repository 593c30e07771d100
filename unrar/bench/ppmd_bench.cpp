// PPM decoding speed: codes FILE as one PPM block with the tests' encoder
// (the model of the decoder run the other way), then decodes it RUNS times
// and prints the best run in MB/s of output.
//   ppmd_bench FILE [ORDER] [MEGABYTES] [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "unrar/ppmd.h"
#include "unrar/tests/ppmd_encoder.h"

namespace {

// The packed block as a byte stream for BitInput. The vector is borrowed and must outlive the
// reads; pos may not pass its size, since Read subtracts one from the other without a check.
struct Source {
  const std::vector<uint8_t>* data;
  size_t pos;
};

// Has the shape of ReadPackedFn, with a Source as opaque. Once pos reaches the size, n is 0, which
// BitInput takes as the end of the stream.
ptrdiff_t Read(void* opaque, uint8_t* dst, size_t size) {
  auto* s = static_cast<Source*>(opaque);
  const size_t n = std::min(size, s->data->size() - s->pos);
  if (n != 0) std::memcpy(dst, s->data->data() + s->pos, n);
  s->pos += n;
  return static_cast<ptrdiff_t>(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ppmd_bench FILE [ORDER] [MEGABYTES] [RUNS]\n");
    return 2;
  }
  const int order = argc > 2 ? std::atoi(argv[2]) : 8;
  // A negative argument wraps to a huge unsigned value, so -1 fails the 256 limit below; text that
  // is no number gives 0 and fails the lower limit.
  const unsigned megabytes = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 16;
  const int runs = argc > 4 ? std::atoi(argv[4]) : 3;
  if (order < 2 || order > 16 || megabytes < 1 || megabytes > 256 || runs < 1) {
    std::fprintf(stderr, "ppmd_bench: order 2..16, 1..256 MB, at least one run\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> text;
  uint8_t buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.insert(text.end(), buf, buf + n);
  std::fclose(f);

  unsigned restarts = 0;
  const auto packed = unrar::ppmd::EncodePpmBlock(text, order, megabytes, &restarts);
  if (packed.empty()) {
    std::fprintf(stderr, "ppmd_bench: no memory\n");
    return 1;
  }
  double best = 0;
  for (int r = 0; r < runs; r++) {
    Source src{&packed, 0};
    unrar::BitInput in;
    // Reset already pulls the first bytes, up to 64 KiB, through Read, so that copy falls before
    // the clock starts.
    in.Reset(Read, &src);
    unrar::Ppmd ppm;
    int escape = 2;
    const auto t0 = std::chrono::steady_clock::now();
    if (ppm.StartBlock(in, escape) != unrar::DecodeResult::kOk) return 1;
    // The comparison sits inside the timed span, so its cost is part of the rate.
    for (uint8_t want : text) {
      if (ppm.DecodeChar(in) != want) {
        std::fprintf(stderr, "ppmd_bench: decoded bytes differ\n");
        return 1;
      }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Bytes per second; the division by 1e6 when printing makes these decimal megabytes.
    const double rate = s > 0 ? static_cast<double>(text.size()) / s : 0;
    if (rate > best) best = rate;
  }
  std::printf("%zu bytes, order %d, %u MB (%u restarts): packed %zu bytes, decoded at %.1f MB/s\n", text.size(),
              order, megabytes, restarts, packed.size(), best / 1e6);
  return 0;
}
