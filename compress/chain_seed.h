// Continuing a solid chain that another run coded: the encoder's tables are
// filled from the chain's last bytes and its coder takes over the state the
// decoder holds at the chain's end, so that the next file is coded as if
// the whole chain had run through this encoder.
#pragma once

struct ChainSeed;
struct Encoder;

// False (nothing of the state can be relied on) when the seed does not fit
// the encoder's format or cannot be continued exactly; the caller then
// starts a new chain or codes the whole chain again.
bool SeedEncoder(Encoder& enc, const ChainSeed& seed);
