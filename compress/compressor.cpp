#include "compress/compressor.h"

#include <cstring>
#include <memory>
#include <new>

#include "compress/block_encoder.h"
#include "compress/chain_finder.h"
#include "compress/hash_chain.h"
#include "compress/match_state.h"
#include "compress/optimal_parser.h"
#include "compress/output.h"
#include "compress/rar15_coder.h"
#include "interface/context.h"
#include "interface/status.h"


namespace {

constexpr int32_t kWindowSlack = chain_finder::kWindowSlack;
constexpr int32_t kTableSlack = 300;

struct TableSet {
  std::unique_ptr<uint8_t[]> window;
  std::unique_ptr<int32_t[]> prevLink;
  std::unique_ptr<int32_t[]> hashHead;
  std::unique_ptr<uint8_t[]> crowded;
  int32_t dictionary = 0;

  bool Allocate(int32_t d) {
    dictionary = d;
    // Zeroed, so that bytes beyond the data are the same in every run.
    window.reset(new (std::nothrow) uint8_t[static_cast<size_t>(2 * d + kWindowSlack)]());
    prevLink.reset(new (std::nothrow) int32_t[static_cast<size_t>(d + kTableSlack)]());
    hashHead.reset(new (std::nothrow) int32_t[static_cast<size_t>(d + kTableSlack)]());
    crowded.reset(new (std::nothrow) uint8_t[static_cast<size_t>(d + kTableSlack)]());
    return window && prevLink && hashHead && crowded;
  }
  void Release() { *this = TableSet{}; }
  // The crowded flags are left alone: every next file of a chain clears
  // them before its first search.
  void CopyFrom(const TableSet& other) {
    size_t d = static_cast<size_t>(dictionary);
    std::memcpy(window.get(), other.window.get(), 2 * d + kWindowSlack);
    std::memcpy(prevLink.get(), other.prevLink.get(), sizeof(int32_t) * (d + kTableSlack));
    std::memcpy(hashHead.get(), other.hashHead.get(), sizeof(int32_t) * (d + kTableSlack));
  }
};

constexpr int32_t kRar15Dictionary = 65536;

thread_local TableSet tables;
// The saved state of a RAR 1.5 chain: where it stood after its last
// compressed file.
thread_local TableSet backup;
thread_local MatchFinderState backupFinder;
thread_local Rar15CoderState backupCoder;

void PublishTables() {
  matchTables = MatchTables{tables.window.get(), tables.prevLink.get(), tables.hashHead.get(),
                            tables.crowded.get(), tables.dictionary};
}

// Workers select the same compressor as the host: they leave the flag alone.
void SelectOptimal(int32_t selected) {
  if (context.optimalSelected != selected) context.optimalSelected = selected;
}

bool FormatIsRar15() { return context.compression.archiveFormat == 4; }

}  // namespace

int SelectCompressor() {
  backup.Release();
  SelectOptimal(0);
  const CompressionSettings& settings = context.compression;
  if (FormatIsRar15()) {
    // Always the 64 KB window, whatever the dictionary setting.
    if (!tables.Allocate(kRar15Dictionary) || !backup.Allocate(kRar15Dictionary)) {
      tables.Release();
      backup.Release();
      SetEncoderStatus(status::noMemory);
      return 0;
    }
    hash_chain::InstallRar15(compressorOps);
    PublishTables();
    return 1;
  }
  if (settings.dictionarySize == 1024 && settings.compressionType == 4) {
    SelectOptimal(1);
    if (!CreateOptimalParser(settings.dictionarySize * 1024, compressorOps)) {
      SetEncoderStatus(status::noMemory);
      return 0;
    }
    return 1;
  }
  if (!hash_chain::InstallFamily(settings.dictionarySize, compressorOps)) {
    SetEncoderStatus(status::noMemory);
    return 0;
  }
  if (!tables.Allocate(settings.dictionarySize * 1024)) {
    tables.Release();
    compressorOps = CompressorOperations{};
    SetEncoderStatus(status::noMemory);
    return 0;
  }
  PublishTables();
  return 1;
}

void ReleaseCompressor() {
  // The optimal parser is the host's thread's alone: workers never run it.
  if (encoderWorker == nullptr) ReleaseOptimalParser();
  tables.Release();
  backup.Release();
  matchTables = MatchTables{};
  compressorOps = CompressorOperations{};
}

int BeginCompressor() {
  bool ok = SelectCompressor() && OpenOutputBuffer() && (FormatIsRar15() || OpenBlockEncoder());
  if (!ok) {
    ReleaseCompressor();
    CloseOutputBuffer();
    CloseBlockEncoder();
    SetEncoderStatus(status::noMemory);
    return 0;
  }
  return 1;
}

void EndCompressor() {
  ReleaseCompressor();
  CloseOutputBuffer();
  CloseBlockEncoder();
}

void SaveCompressorState() {
  if (!backup.window) return;
  backup.CopyFrom(tables);
  backupFinder = matchFinder;
  backupCoder = rar15Coder;
}

void RestoreCompressorState() {
  if (!backup.window) return;
  tables.CopyFrom(backup);
  matchFinder = backupFinder;
  rar15Coder = backupCoder;
}

void BeginFirstFile() {
  if (compressorOps.beginFirstFile) compressorOps.beginFirstFile();
}

void BeginNextFile() {
  if (compressorOps.beginNextFile) compressorOps.beginNextFile();
}

void CompressFile() {
  if (compressorOps.compressFile) compressorOps.compressFile();
}

int StoresOnly() { return context.compression.compressionType == 0 ? 1 : 0; }
