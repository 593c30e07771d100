/*
 * Codes one file as a member of a chain: the entry's state is set, the match finder starts afresh
 * or continues from the previous file, then the parse runs and the coded stream is finished.
 */
#include "compress/entry_data.h"

#include "compress/block_encoder.h"
#include "compress/cipher.h"
#include "compress/compressor.h"
#include "compress/encoder.h"
#include "compress/output.h"
#include "compress/rar15_coder.h"

namespace {

void BeginEntry(Encoder& enc, const EntryCoding& coding) {
  // Must come first, since starting the match finder already reads from this entry's input.
  enc.entry = coding;
  ResetEntryOutput(enc);
  enc.out.fileCrc = 0xFFFFFFFFu;
  if (coding.cipherVersion != 0) PrepareCryptKeys(enc.cipher, coding.password);
}

}  // namespace

void CompressData(Encoder& enc, const EntryCoding& coding, int64_t size, int chainStart) {
  BeginEntry(enc, coding);
  if (chainStart != 0) {
    BeginFirstFile(enc);
    ResetBlockEncoder(enc);
  } else {
    BeginNextFile(enc);
  }
  ResetBitWriter(enc);
  enc.out.unpackedSize = static_cast<int32_t>(size);
  // The block encoder was not reset for a later member, so a table switch precedes its data.
  if (chainStart == 0) WriteTableSwitch(enc);
  CompressFile(enc);
  FinishBlocks(enc);
}

void CompressRar15Data(Encoder& enc, const EntryCoding& coding, int64_t size, int chainStart) {
  BeginEntry(enc, coding);
  if (chainStart != 0) {
    ResetRar15Coder(enc, Rar15Reset::full);
    BeginFirstFile(enc);
  } else {
    BeginNextFile(enc);
    // The coder's remaining state carries over from the file before.
    ResetRar15Coder(enc, Rar15Reset::perFile);
  }
  ResetBitWriter(enc);
  enc.out.unpackedSize = static_cast<int32_t>(size);
  CompressFile(enc);
  FinishRar15Stream(enc);
}
