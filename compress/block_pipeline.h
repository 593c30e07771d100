// The block encoder behind the lazy parser, on a second thread. When the
// symbol buffer is full the parser hands it over and goes on filling a
// second one; the coded block comes back as buffers of enciphered data, each
// with the input consumed by then, and the parser's thread hands them to the
// encoder's sink in their order at its next block, so the archive and every
// call of the sink are the same as when the parser codes each block itself.
// While a parse runs the second thread owns the block encoder's state, the
// bit writer and the cipher; when the parse ends they come back (the last
// block of a file, the table switch and the headers are coded where they
// always are).
#pragma once
#include <cstdint>

struct Encoder;

struct BlockPipeline;
struct BlockPipelineRelease {
  void operator()(BlockPipeline* pipeline) const;
};

// Lets enc's hash-chain parser code its full blocks on a second thread,
// started at the first full block (or never, when it cannot be started).
// The optimal parser and RAR 1.5 data keep coding on the encoder's thread.
void EnableBlockPipeline(Encoder& enc);

// The full symbol buffer, whose symbols cover consumed bytes of the file,
// coded as a block with more to follow: on the second thread when there is
// one, else at once. The buffer is empty afterwards. Output of the block
// before is handed to the sink here; a stop it answers shortens the parse
// as a flush does.
void CodeFullBlock(Encoder& enc, int32_t consumed);

// At the end of a parse: waits for the block on the second thread, hands
// its output to the sink and gives the encoder its state back.
void SettleBlockPipeline(Encoder& enc);

// Blocks the encoder's second thread has coded so far.
int64_t BlocksCodedBehindParser(const Encoder& enc);
