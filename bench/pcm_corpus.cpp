// Writes the sampled sound the benchmarks code: three WAV files (16-bit
// stereo, 16-bit mono, 8-bit mono) of tones, tones under noise and silence.
//
//   pcm_corpus DIR [MB]     (default: 4 MB of stereo, half as much of each mono)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/pcm_samples.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pcm_corpus DIR [MB]\n");
    return 64;
  }
  const double mb = argc > 2 ? std::atof(argv[2]) : 4.0;
  if (mb <= 0) {
    std::fprintf(stderr, "pcm_corpus: MB must be positive\n");
    return 64;
  }
  uint32_t seed = 1;
  for (const auto& file : testing_support::PcmFiles()) {
    const double share = file.layout == testing_support::PcmLayout::kStereo16 ? 1.0 : 0.5;
    const auto data = testing_support::PcmSamplesOfSize(file.layout, static_cast<size_t>(mb * share * 1048576), seed++);
    const std::string path = std::string(argv[1]) + "/" + file.name;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(data.data(), 1, data.size(), out) != data.size() || std::fclose(out) != 0) {
      std::fprintf(stderr, "pcm_corpus: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
