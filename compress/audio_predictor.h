// The encoder's mirror of the RAR 2.0 audio decoder: a per-channel linear
// predictor whose weights adapt every 32 bytes. Coding a byte as its residual
// against the prediction is what an audio block stores.
#pragma once
#include <cstdint>

struct AudioChannel {
  int32_t weight[5];
  int32_t delta[4];
  int32_t lastDelta;
  uint32_t errorSum[11];
  int32_t byteCount;
  int32_t lastByte;
};

struct AudioState {
  AudioChannel channel[4];
  int32_t channelDelta;    // last delta of whichever channel ran last
  int32_t currentChannel;
};

// Residual of byte b on the current channel of state; updates the predictor.
uint8_t PredictAudio(AudioState& state, uint8_t b);
