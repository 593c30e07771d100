#include "compress/audio_predictor.h"

#include <cstdlib>

uint8_t PredictAudio(AudioState& state, uint8_t b) {
  AudioChannel& v = state.channel[state.currentChannel];
  v.byteCount++;
  v.delta[3] = v.delta[2];
  v.delta[2] = v.delta[1];
  v.delta[1] = v.lastDelta - v.delta[0];
  v.delta[0] = v.lastDelta;
  int32_t p = 8 * v.lastByte + v.weight[0] * v.delta[0] + v.weight[1] * v.delta[1] +
              v.weight[2] * v.delta[2] + v.weight[3] * v.delta[3] + v.weight[4] * state.channelDelta;
  p = (p >> 3) & 0xFF;
  uint8_t r = static_cast<uint8_t>(p - b);

  int32_t e = static_cast<int8_t>(r) * 8;
  const int32_t d0 = v.delta[0], d1 = v.delta[1], d2 = v.delta[2], d3 = v.delta[3];
  const int32_t dc = state.channelDelta;
  const int32_t errors[11] = {e,      e - d0, e + d0, e - d1, e + d1, e - d2,
                              e + d2, e - d3, e + d3, e - dc, e + dc};
  for (int i = 0; i < 11; i++) v.errorSum[i] += static_cast<uint32_t>(std::abs(errors[i]));

  v.lastDelta = state.channelDelta = static_cast<int8_t>(b - v.lastByte);
  v.lastByte = b;

  if ((v.byteCount & 31) == 0) {
    int best = 0;
    for (int i = 1; i < 11; i++)
      if (v.errorSum[i] < v.errorSum[best]) best = i;
    for (uint32_t& sum : v.errorSum) sum = 0;
    // Odd entries favour a smaller weight, even ones a larger.
    if (best > 0) {
      int w = (best - 1) / 2;
      if (best & 1) {
        if (v.weight[w] >= -16) v.weight[w]--;
      } else {
        if (v.weight[w] < 16) v.weight[w]++;
      }
    }
  }
  return r;
}
