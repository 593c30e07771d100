/*
 * Turns each byte into a prediction residual, then adapts the channel.
 */
#include "compress/audio_predictor.h"

uint8_t PredictAudio(AudioState& state, uint8_t b) {
  AudioChannel& v = state.channel[state.currentChannel];
  // Wraps modulo 256: prediction 3, byte 5 gives 254.
  const uint8_t r = static_cast<uint8_t>(rar20::PredictAudioByte(v, state.channelDelta) - b);
  rar20::LearnAudioByte(v, state.channelDelta, r, b);
  return r;
}
