// One encoder: everything a compressing thread holds between the files it
// codes (match tables and search state, symbol buffer, repeat memory, block
// encoder, RAR 1.5 coder, cipher, output buffer), and where its output goes.
// Whoever compresses owns one, the host's thread or a worker, and hands it
// to every stage; no stage keeps state of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "compress/block_encoder.h"
#include "compress/block_pipeline.h"
#include "compress/cipher.h"
#include "compress/compressor.h"
#include "compress/match_state.h"
#include "compress/rar15_coder.h"
#include "compress/rar5_cipher.h"
#include "compress/rar5_stream.h"
#include "platform/file_io.h"
#include "platform/platform.h"

// The settings an encoder is built for; they hold for its whole life.
struct EncoderSettings {
  int32_t archiveFormat;    // 5 = RAR 2.0 data, 4 = RAR 1.5 data, 6 = RAR 5 data
  int32_t dictionaryKb;
  int32_t compressionType;  // 0..4; 0..5 in RAR 5 data
  int32_t multimedia;       // 1: blocks of the optimal parser may be coded as audio
  // The match tables on huge pages: worth it for the long chains of a solid
  // stream, where they cost full residence from the start.
  bool hugeTables = false;
  // RAR 5 data of a solid write: the bytes its chain holds at most, so that
  // a small archive takes no more window than it fills.
  uint64_t chainBytes = UINT64_MAX;
};

// Where the coded data goes. The host's thread writes it into the archive
// and reports progress to the host; a worker keeps it for the writer.
struct EncoderSink {
  // One buffer of coded data, enciphered (data null: the progress point
  // before the last buffer), and the input consumed by then. Answers 0 to go
  // on, or the status that ends the entry (a cancel, a short write).
  int32_t (*flush)(void* user, const uint8_t* data, int32_t count, int32_t consumed);
  // Progress of a parser that reports on its own (the optimal parser):
  // percent done and bytes since the last report. Same answer; may be null.
  int32_t (*progress)(void* user, int32_t percent, int32_t bytes);
  void* user;
};

// How the entry being coded is coded beside the settings: its input, its
// cipher and whether it belongs to a solid archive.
struct EntryCoding {
  FileHandle input;
  int32_t cipherVersion;   // 0: no keys; 15: stream cipher; 20 and more: block cipher
  int32_t encryptionFlag;  // 1: the output is enciphered
  int32_t solid;           // 1: a solid archive (the last block ends with a table switch)
  const char* password;
  // Input from memory instead of the file, when not null (a chain's last
  // bytes, coded again only to fill the tables); sourceLeft bytes remain.
  const uint8_t* source = nullptr;
  int32_t sourceLeft = 0;
};

// Output stage of the entry being coded (bit writer, sizes, CRC).
struct OutputState {
  uint8_t* outBuffer;        // 16384 bytes while an archive write runs
  int32_t outCount;
  uint32_t bitAcc;
  int32_t bitFree;
  int32_t packedSize;
  int32_t unpackedSize;
  int32_t consumedBytes;
  int32_t reportedBytes;
  int32_t grownFlag;
  uint32_t fileCrc;
  // The data did not compress over its first kIncompressibleProbe bytes:
  // the parse stopped there and the file is stored (grownFlag is set too).
  int32_t incompressible;
};

// Once this much input is coded, data whose coded bytes outnumber the input
// bytes they stand for is taken as incompressible. Beyond ~1 MB a file that
// has not compressed so far rarely will, and coding the rest of it costs
// the most a write of such data spends.
constexpr int32_t kIncompressibleProbe = 1 << 20;

struct BlockEncoderState;
struct BlockEncoderRelease {
  void operator()(BlockEncoderState* state) const;
};
struct OptimalParser;
struct OptimalParserRelease {
  void operator()(OptimalParser* parser) const;
};

// Zeroed storage for the tables, from the platform (huge pages where it has
// them): a table is not written over before its first use.
struct ZeroedRelease {
  void operator()(void* p) const { ReleaseTableMemory(p); }
};
template <class T>
using ZeroedArray = std::unique_ptr<T[], ZeroedRelease>;
template <class T>
ZeroedArray<T> AllocateZeroed(size_t count, bool hugePages = false) {
  return ZeroedArray<T>(static_cast<T*>(AllocateTableMemory(count * sizeof(T), hugePages)));
}

// Owned storage of the hash-chain tables (see MatchTables).
struct TableSet {
  ZeroedArray<uint8_t> window;
  ZeroedArray<int32_t> prevLink;
  ZeroedArray<int32_t> hashHead;
  ZeroedArray<uint8_t> crowded;
  int32_t dictionary = 0;
};

struct Encoder {
  EncoderSettings settings{};
  EncoderSink sink{};
  OutputState out{};           // the entry's output state
  int32_t* status = nullptr;   // the first failure stands; nothing more is read or written
  EntryCoding entry{};
  bool optimal = false;        // the optimal parser is installed

  CompressorOperations ops{};
  MatchTables tables{};
  MatchFinderState finder{};
  FinderLocal finderLocal{};
  SymbolBuffer symbols{};
  RepeatMemory repeat{};
  OptimalParserHooks hooks{};
  Rar15CoderState rar15{};
  CipherState cipher{};
  // The RAR 5 chain being coded: its window and old distances.
  std::unique_ptr<Rar5Coder> rar5;
  // RAR 5 encryption: the write's keys (derived at its first encrypted
  // entry) and the cipher of the entry being coded.
  std::unique_ptr<Rar5Keys> rar5Keys;
  Rar5Encryptor rar5Cipher;

  // Storage the state above points into.
  TableSet tableStorage;
  // The saved state of a RAR 1.5 chain: where it stood after its last
  // compressed file.
  TableSet backup;
  MatchFinderState backupFinder{};
  Rar15CoderState backupCoder{};
  std::unique_ptr<BlockEncoderState, BlockEncoderRelease> block;
  std::unique_ptr<int32_t[]> symbolStorage;
  std::unique_ptr<int32_t[]> valueStorage;
  std::unique_ptr<uint8_t[]> residuals;
  std::unique_ptr<uint8_t[]> trialResiduals;  // a channel count being tried
  std::unique_ptr<OptimalParser, OptimalParserRelease> parser;
  std::unique_ptr<uint8_t[]> outBuffer;
  // The block encoder's second thread, when it may have one. Last, so that
  // it stops before the storage above goes.
  std::unique_ptr<BlockPipeline, BlockPipelineRelease> pipeline;
};

// An encoder for these settings, its output buffer set up, recording
// failures in status; null when memory is short.
std::unique_ptr<Encoder> CreateEncoder(const EncoderSettings& settings, const EncoderSink& sink, int32_t* status);

// Compression type 0 stores every file: the match finder never runs.
inline bool StoresOnly(const EncoderSettings& settings) { return settings.compressionType == 0; }
