#include "unrar/ppmd.h"

#include "unrar/ppmd_decode.h"

namespace unrar {
namespace {

// Flags byte of a PPM block.
constexpr unsigned kFlagOrderMask = 0x1F;
constexpr unsigned kFlagRestart = 0x20;    // a memory size follows; the model starts afresh
constexpr unsigned kFlagEscapeChar = 0x40; // a new escape character follows

}  // namespace

DecodeResult Ppmd::StartBlock(BitInput& in, int& escapeChar) {
  if (in.NeedsRefill()) in.Refill();
  const unsigned flags = in.ReadByte();
  const bool restart = (flags & kFlagRestart) != 0;
  unsigned megabytes = 0;
  if (restart) {
    megabytes = in.ReadByte() + 1;
  } else if (!model_.Alive()) {
    return DecodeResult::kBadData;
  }
  if (flags & kFlagEscapeChar) escapeChar = static_cast<int>(in.ReadByte());
  range_.Start(in);
  // A block that cannot start leaves no model to continue.
  if (in.ReadError() || in.Overrun()) {
    model_.Drop();
    return in.ReadError() ? DecodeResult::kReadError : DecodeResult::kBadData;
  }
  if (restart) {
    // Orders above 16 come in steps of three, up to 64.
    int order = static_cast<int>(flags & kFlagOrderMask) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order < 2) {
      model_.Drop();
      return DecodeResult::kBadData;
    }
    if (!model_.Start(order, megabytes << 20)) return DecodeResult::kNoMemory;
  }
  return DecodeResult::kOk;
}

int Ppmd::DecodeChar(BitInput& in) {
  if (in.NeedsRefill() && !in.Refill()) {
    model_.Drop();
    return -1;
  }
  return model_.DecodeChar(range_, in);
}

}  // namespace unrar
