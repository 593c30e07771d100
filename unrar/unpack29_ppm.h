// The library's PPM model (ppmd.h) behind the RAR 2.9 decoder's PPM blocks.
#pragma once
#include <memory>

#include "unrar/unpack29.h"

namespace unrar {

// A new model; null when memory is short.
std::unique_ptr<PpmModel> MakePpmModel();

}  // namespace unrar
