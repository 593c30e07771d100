// How a decoder's run over one entry ended.
#pragma once

namespace unrar {

enum class DecodeResult {
  kOk,
  kBadData,     // malformed stream: bad tables, bad distance, data ends early
  kReadError,   // the packed data could not be read
  kStopped,     // the output refused more bytes (write error or the caller's stop)
  kNoMemory,
  kUnsupported, // a feature or size this library does not decode
};

}  // namespace unrar
