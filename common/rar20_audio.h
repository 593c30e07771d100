// The RAR 2.0 audio predictor: per channel, a linear predictor over the last
// byte, the last four deltas and the delta of whichever channel ran last,
// whose weights adapt every 32 bytes towards the term with the smallest
// summed error. A block stores each byte as its residual against the
// prediction. The compressor and the reading library's decoder both build
// from this header, so the two sides cannot drift apart.
#pragma once
#include <cstdint>
#include <cstdlib>

namespace rar20 {

struct AudioChannel {
  int32_t weight[5];
  int32_t delta[4];
  int32_t lastDelta;
  uint32_t errorSum[11];
  uint32_t byteCount;
  int32_t lastByte;
};

// Shifts the channel's deltas for the next byte and returns its prediction.
inline uint8_t PredictAudioByte(AudioChannel& v, int32_t channelDelta) {
  v.byteCount++;
  v.delta[3] = v.delta[2];
  v.delta[2] = v.delta[1];
  v.delta[1] = v.lastDelta - v.delta[0];
  v.delta[0] = v.lastDelta;
  const int32_t p = 8 * v.lastByte + v.weight[0] * v.delta[0] + v.weight[1] * v.delta[1] +
                    v.weight[2] * v.delta[2] + v.weight[3] * v.delta[3] +
                    v.weight[4] * channelDelta;
  return static_cast<uint8_t>((p >> 3) & 0xFF);
}

// Learns byte b, coded as residual (prediction - b): sums each term's error
// and every 32 bytes moves the weight of the term that would have erred least.
inline void LearnAudioByte(AudioChannel& v, int32_t& channelDelta, uint8_t residual, uint8_t b) {
  const int32_t e = static_cast<int8_t>(residual) * 8;
  v.errorSum[0] += static_cast<uint32_t>(std::abs(e));
  for (unsigned k = 0; k < 4; k++) {
    v.errorSum[1 + 2 * k] += static_cast<uint32_t>(std::abs(e - v.delta[k]));
    v.errorSum[2 + 2 * k] += static_cast<uint32_t>(std::abs(e + v.delta[k]));
  }
  v.errorSum[9] += static_cast<uint32_t>(std::abs(e - channelDelta));
  v.errorSum[10] += static_cast<uint32_t>(std::abs(e + channelDelta));

  v.lastDelta = channelDelta = static_cast<int8_t>(static_cast<uint8_t>(b - v.lastByte));
  v.lastByte = b;

  if ((v.byteCount & 31) != 0) return;
  unsigned best = 0;
  for (unsigned k = 1; k < 11; k++)
    if (v.errorSum[k] < v.errorSum[best]) best = k;
  for (uint32_t& sum : v.errorSum) sum = 0;
  if (best == 0) return;
  // Odd terms favour a smaller weight, even ones a larger.
  const unsigned w = (best - 1) / 2;
  if (best & 1) {
    if (v.weight[w] >= -16) v.weight[w]--;
  } else {
    if (v.weight[w] < 16) v.weight[w]++;
  }
}

}  // namespace rar20
