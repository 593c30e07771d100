/*
 * Chooses a match finder from the encoder's settings, gives it its tables and routes the calls
 * that compress a chain's files to it. SelectCompressor fills the operation table and publishes
 * raw pointers into the owned storage; BeginFirstFile, BeginNextFile and CompressFile then call
 * through that table. RAR 1.5 also gets a second table set, which SaveCompressorState fills and
 * RestoreCompressorState copies back to undo a file.
 */
#include "compress/compressor.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/archive_format.h"
#include "compress/block_encoder.h"
#include "compress/block_pipeline.h"
#include "compress/chain_finder.h"
#include "compress/encoder.h"
#include "compress/hash_chain.h"
#include "compress/match_state.h"
#include "compress/optimal_parser.h"
#include "compress/output.h"
#include "compress/rar15_coder.h"
#include "interface/status.h"


namespace {

constexpr int32_t kWindowSlack = chain_finder::kWindowSlack;
constexpr int32_t kTableSlack = 300;
constexpr int32_t kRar15Dictionary = 65536;

// Sizes follow from the dictionary d: for 65536 the window takes 2 * 65536 + 600 = 131672 bytes
// and each other table 65836 entries. On false some tables may already be held, so the caller
// releases the set.
bool Allocate(TableSet& t, int32_t d, bool hugePages = false) {
  t.dictionary = d;
  // Zeroed, so that bytes beyond the data are the same in every run.
  t.window = AllocateZeroed<uint8_t>(static_cast<size_t>(2 * d + kWindowSlack), hugePages);
  t.prevLink = AllocateZeroed<int32_t>(static_cast<size_t>(d + kTableSlack), hugePages);
  t.hashHead = AllocateZeroed<int32_t>(static_cast<size_t>(d + kTableSlack), hugePages);
  t.crowded = AllocateZeroed<uint8_t>(static_cast<size_t>(d + kTableSlack));
  return t.window && t.prevLink && t.hashHead && t.crowded;
}

void Release(TableSet& t) { t = TableSet{}; }

// The crowded flags are left alone: every next file of a chain clears them
// before its first search.
void CopyTables(TableSet& to, const TableSet& from) {
  // Both sets must have been allocated for the same dictionary, since the sizes come from the
  // destination alone.
  size_t d = static_cast<size_t>(to.dictionary);
  std::memcpy(to.window.get(), from.window.get(), 2 * d + kWindowSlack);
  std::memcpy(to.prevLink.get(), from.prevLink.get(), sizeof(int32_t) * (d + kTableSlack));
  std::memcpy(to.hashHead.get(), from.hashHead.get(), sizeof(int32_t) * (d + kTableSlack));
}

// The pointers are borrowed from tableStorage, so they must be published again whenever that
// storage is reallocated.
void PublishTables(Encoder& enc) {
  const TableSet& t = enc.tableStorage;
  enc.tables = MatchTables{t.window.get(), t.prevLink.get(), t.hashHead.get(), t.crowded.get(), t.dictionary};
}

}  // namespace

bool SelectCompressor(Encoder& enc) {
  // An empty backup window is what makes saving and restoring do nothing, so a backup may remain
  // only where the RAR 1.5 branch allocates one.
  Release(enc.backup);
  enc.optimal = false;
  const EncoderSettings& settings = enc.settings;
  // RAR 5 data has its own coder, made for each chain (rar5_data.h).
  if (settings.archiveFormat == kRar5Format) return true;
  if (settings.archiveFormat == kRar15Format) {
    // Always the 64 KB window, whatever the dictionary setting.
    if (!Allocate(enc.tableStorage, kRar15Dictionary) || !Allocate(enc.backup, kRar15Dictionary)) {
      Release(enc.tableStorage);
      Release(enc.backup);
      SetEncoderStatus(enc, status::noMemory);
      return false;
    }
    hash_chain::InstallRar15(enc.ops);
    PublishTables(enc);
    return true;
  }
  if (settings.dictionaryKb == 1024 && settings.compressionType == 4) {
    enc.optimal = true;
    if (!CreateOptimalParser(enc, settings.dictionaryKb * 1024)) {
      SetEncoderStatus(enc, status::noMemory);
      return false;
    }
    return true;
  }
  if (!hash_chain::InstallFamily(settings.dictionaryKb, enc.ops)) {
    SetEncoderStatus(enc, status::noMemory);
    return false;
  }
  if (!Allocate(enc.tableStorage, settings.dictionaryKb * 1024, settings.hugeTables)) {
    Release(enc.tableStorage);
    enc.ops = CompressorOperations{};
    SetEncoderStatus(enc, status::noMemory);
    return false;
  }
  PublishTables(enc);
  return true;
}

void ReleaseCompressor(Encoder& enc) {
  ReleaseOptimalParser(enc);
  Release(enc.tableStorage);
  Release(enc.backup);
  enc.tables = MatchTables{};
  enc.ops = CompressorOperations{};
}

std::unique_ptr<Encoder> CreateEncoder(const EncoderSettings& settings, const EncoderSink& sink, int32_t* status) {
  std::unique_ptr<Encoder> enc(new (std::nothrow) Encoder());
  if (!enc) return nullptr;
  enc->settings = settings;
  enc->sink = sink;
  enc->status = status;
  // The short circuit keeps a later step from running after a failed one, and the block encoder is
  // opened for RAR 2.0 only.
  const bool ok = SelectCompressor(*enc) && OpenOutputBuffer(*enc) &&
                  (settings.archiveFormat != kRar20Format || OpenBlockEncoder(*enc));
  if (!ok) {
    CloseOutputBuffer(*enc);
    return nullptr;
  }
  return enc;
}

void SaveCompressorState(Encoder& enc) {
  if (!enc.backup.window) return;
  CopyTables(enc.backup, enc.tableStorage);
  // The finder state has to travel with the tables: their entries are positions plus its chainBase
  // and mean nothing against another base.
  enc.backupFinder = enc.finder;
  enc.backupCoder = enc.rar15;
}

void RestoreCompressorState(Encoder& enc) {
  if (!enc.backup.window) return;
  // Contents are copied back rather than the sets swapped, so the pointers in enc.tables stay
  // valid.
  CopyTables(enc.tableStorage, enc.backup);
  enc.finder = enc.backupFinder;
  enc.rar15 = enc.backupCoder;
}

void BeginFirstFile(Encoder& enc) {
  if (enc.ops.beginFirstFile) enc.ops.beginFirstFile(enc);
}

void BeginNextFile(Encoder& enc) {
  if (enc.ops.beginNextFile) enc.ops.beginNextFile(enc);
}

void CompressFile(Encoder& enc) {
  if (enc.ops.compressFile) enc.ops.compressFile(enc);
  // A block still on the second thread is done and its output handed on.
  SettleBlockPipeline(enc);
}
