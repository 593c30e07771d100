// The encoder's side of the RAR 2.0 audio predictor (common/rar20_audio.h):
// coding a byte as its residual against the prediction is what an audio
// block stores.
#pragma once
#include <cstdint>

#include "common/rar20_audio.h"

using rar20::AudioChannel;

struct AudioState {
  AudioChannel channel[4];
  int32_t channelDelta;    // last delta of whichever channel ran last
  int32_t currentChannel;
};

// Residual of byte b on the current channel of state; updates the predictor.
uint8_t PredictAudio(AudioState& state, uint8_t b);
