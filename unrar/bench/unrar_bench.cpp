// Decoding speed: tests every entry of an archive and reports unpacked MB/s
// of the best of several runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "unrar/unrar.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: unrar_bench ARCHIVE [RUNS] [PASSWORD]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  double best = 0;
  uint64_t total = 0;
  for (int r = 0; r < runs; r++) {
    RAROpenArchiveData open{};
    open.ArcName = argv[1];
    open.OpenMode = RAR_OM_EXTRACT;
    // The clock covers opening, header reading, unpacking and closing, so with many small entries
    // the rate reflects more than decoding.
    const auto start = std::chrono::steady_clock::now();
    void* h = RAROpenArchive(&open);
    if (!h) {
      std::fprintf(stderr, "open: %u\n", open.OpenResult);
      return 1;
    }
    if (argc > 3) RARSetPassword(h, argv[3]);
    auto header = std::make_unique<RARHeaderDataEx>();
    // Restarted in each run, so the total printed at the end is that of the last run, not a sum
    // over runs.
    total = 0;
    while (RARReadHeaderEx(h, header.get()) == ERAR_SUCCESS) {
      const int rc = RARProcessFile(h, RAR_TEST, nullptr, nullptr);
      if (rc != ERAR_SUCCESS) {
        std::fprintf(stderr, "%s: %d\n", header->FileName, rc);
        return 1;
      }
      // The widening has to come before the shift: a high half of 1 and a low half of 0 make
      // 4294967296 bytes.
      total += uint64_t{header->UnpSizeHigh} << 32 | header->UnpSize;
    }
    RARCloseArchive(h);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Megabytes of 1048576 bytes.
    const double mbs = static_cast<double>(total) / 1048576.0 / s;
    if (mbs > best) best = mbs;
  }
  std::printf("%.1f MB/s (%llu bytes unpacked, best of %d)\n", best,
              static_cast<unsigned long long>(total), runs);
  return 0;
}
