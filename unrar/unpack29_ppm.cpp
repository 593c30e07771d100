/*
 * Passes the decoder's PPM calls straight on to a Ppmd object owned by the adapter, so model state
 * lasts from block to block until Reset.
 */
#include "unrar/unpack29_ppm.h"

#include <new>

#include "unrar/ppmd.h"

namespace unrar {
namespace {

class PpmdModel final : public PpmModel {
 public:
  DecodeResult StartBlock(BitInput& in, int& escapeChar) override { return ppmd_.StartBlock(in, escapeChar); }
  int DecodeChar(BitInput& in) override { return ppmd_.DecodeChar(in); }
  void Reset() override { ppmd_.Reset(); }

 private:
  Ppmd ppmd_;
};

}  // namespace

std::unique_ptr<PpmModel> MakePpmModel() { return std::unique_ptr<PpmModel>(new (std::nothrow) PpmdModel); }

}  // namespace unrar
