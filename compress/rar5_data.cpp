#include "compress/rar5_data.h"

#include <algorithm>
#include <new>
#include <vector>

#include "compress/encoder.h"
#include "compress/output.h"
#include "compress/rar5_stream.h"
#include "interface/status.h"

namespace {

// Input is read and coded in pieces of this size; the host hears of the
// progress after each.
constexpr int32_t kReadPiece = 256 * 1024;

// An encrypted entry's coded bytes leave in whole cipher blocks.
bool Encipher(Encoder& enc, std::vector<uint8_t>& coded, bool last) {
  if (enc.entry.encryptionFlag == 0) return true;
  std::vector<uint8_t> enciphered;
  if (!EncryptRar5(enc.rar5Cipher, coded.data(), coded.size(), enciphered) ||
      (last && !FinishRar5(enc.rar5Cipher, enciphered))) {
    SetEncoderStatus(enc, status::noMemory);
    return false;
  }
  coded.swap(enciphered);
  return true;
}

// Coded bytes to the sink; false once the sink answers a stop.
bool Emit(Encoder& enc, std::vector<uint8_t>& coded) {
  if (!Encipher(enc, coded, false)) return false;
  if (coded.empty()) {
    // Nothing finished yet: a progress point, where the host may cancel.
    const int32_t answer = enc.sink.flush(enc.sink.user, nullptr, 0, enc.out.consumedBytes);
    if (answer != 0) StopEncoder(enc, answer);
    return answer == 0;
  }
  const bool going = PassToSink(enc, coded.data(), static_cast<int32_t>(coded.size()));
  coded.clear();
  return going;
}

bool StartChain(Encoder& enc, int64_t size) {
  Rar5StreamSettings settings;
  settings.dictionary = static_cast<uint32_t>(enc.settings.dictionaryKb) * 1024u;
  settings.level = Rar5LevelOfType(enc.settings.compressionType);
  // A solid chain may hold every file of the archive; an entry on its own
  // needs no more window than its size.
  settings.expectedBytes = enc.entry.solid != 0 ? enc.settings.chainBytes : static_cast<uint64_t>(size);
  enc.rar5.reset();
  enc.rar5.reset(new (std::nothrow) Rar5Coder(settings));
  return enc.rar5 != nullptr;
}

void CodeEntry(Encoder& enc, int64_t size, int chainStart) {
  OutputState& out = enc.out;
  if ((chainStart != 0 || !enc.rar5) && !StartChain(enc, size)) {
    SetEncoderStatus(enc, status::noMemory);
    return;
  }
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(size, kReadPiece)));
  std::vector<uint8_t> coded;
  while (out.consumedBytes < size && !EncoderFailed(enc)) {
    const auto want = static_cast<int32_t>(std::min<int64_t>(size - out.consumedBytes, kReadPiece));
    const int32_t got = ReadInput(enc, piece.data(), want);
    if (got <= 0) break;  // the file shrank: the caller sees consumedBytes short
    out.consumedBytes += got;
    enc.rar5->Add(piece.data(), static_cast<size_t>(got), coded);
    if (!Emit(enc, coded)) return;
    // Data that has not compressed over its first megabyte is stored; the
    // chain it was fed to ends with it.
    if (out.incompressible != 0) {
      enc.rar5.reset();
      return;
    }
  }
  if (EncoderFailed(enc)) return;
  enc.rar5->EndEntry(coded);
  // The last progress point comes before the last buffer, as in the other formats.
  const int32_t answer = enc.sink.flush(enc.sink.user, nullptr, 0, out.consumedBytes);
  if (answer != 0) {
    StopEncoder(enc, answer);
    return;
  }
  if (Encipher(enc, coded, true)) PassToSink(enc, coded.data(), static_cast<int32_t>(coded.size()));
}

}  // namespace

void CompressRar5Data(Encoder& enc, const EntryCoding& coding, int64_t size, int chainStart) {
  enc.entry = coding;
  ResetEntryOutput(enc);
  OutputState& out = enc.out;
  out.fileCrc = 0xFFFFFFFFu;
  out.unpackedSize = static_cast<int32_t>(size);
  out.consumedBytes = 0;
  try {
    CodeEntry(enc, size, chainStart);
  } catch (const std::bad_alloc&) {
    // The window or the coder's buffers did not fit: the chain is gone.
    enc.rar5.reset();
    SetEncoderStatus(enc, status::noMemory);
  }
}
