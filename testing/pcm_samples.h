// Sampled sound for the tests and benchmarks of audio coding: WAV files of
// 16-bit stereo, 16-bit mono or 8-bit mono PCM with stretches of tones,
// tones under noise, and silence.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

enum class PcmLayout { kStereo16, kMono16, kMono8 };

struct PcmFile {
  std::string name;
  PcmLayout layout;
};

inline const std::vector<PcmFile>& PcmFiles() {
  static const std::vector<PcmFile> files = {
      {"stereo16.wav", PcmLayout::kStereo16}, {"mono16.wav", PcmLayout::kMono16}, {"mono8.wav", PcmLayout::kMono8}};
  return files;
}

// frames sample frames at 44.1 kHz: the first half tones, then a quarter of
// tones under noise, then silence.
inline std::vector<uint8_t> PcmSamples(PcmLayout layout, size_t frames, uint32_t seed) {
  const int channels = layout == PcmLayout::kStereo16 ? 2 : 1;
  const int bytesPerSample = layout == PcmLayout::kMono8 ? 1 : 2;
  const uint32_t rate = 44100;
  const uint32_t dataBytes = static_cast<uint32_t>(frames * static_cast<size_t>(channels * bytesPerSample));
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&out](const char* text) {
    for (; *text != '\0'; text++) out.push_back(static_cast<uint8_t>(*text));
  };
  tag("RIFF");
  put(36 + dataBytes, 4);
  tag("WAVEfmt ");
  put(16, 4);
  put(1, 2);
  put(static_cast<uint32_t>(channels), 2);
  put(rate, 4);
  put(rate * static_cast<uint32_t>(channels * bytesPerSample), 4);
  put(static_cast<uint32_t>(channels * bytesPerSample), 2);
  put(static_cast<uint32_t>(8 * bytesPerSample), 2);
  tag("data");
  put(dataBytes, 4);

  uint32_t noise = seed * 2654435761u + 1;
  const double pi = 3.14159265358979;
  for (size_t f = 0; f < frames; f++) {
    const double t = static_cast<double>(f) / rate;
    for (int c = 0; c < channels; c++) {
      double v = 0;
      if (f < frames * 3 / 4) {
        // Two tones whose loudness drifts, so that no stretch repeats exactly.
        const double swell = 0.6 + 0.4 * std::sin(2 * pi * 0.7 * t + c);
        v = swell * (0.45 * std::sin(2 * pi * (220.0 + 3 * c + seed) * t) + 0.25 * std::sin(2 * pi * 331.7 * t + c));
      }
      if (f >= frames / 2 && f < frames * 3 / 4) {
        noise = noise * 1664525u + 1013904223u;
        v += 0.02 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
      }
      if (bytesPerSample == 2) {
        put(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 32000))) & 0xFFFF, 2);
      } else {
        put(static_cast<uint32_t>(128 + std::lround(v * 120)), 1);
      }
    }
  }
  return out;
}

// About dataBytes of samples in any layout.
inline std::vector<uint8_t> PcmSamplesOfSize(PcmLayout layout, size_t dataBytes, uint32_t seed) {
  const size_t frameBytes = layout == PcmLayout::kStereo16 ? 4 : layout == PcmLayout::kMono16 ? 2 : 1;
  return PcmSamples(layout, dataBytes / frameBytes, seed);
}

}  // namespace testing_support
