// Speed of the compressor alone: codes a list of files as the per-file
// compressor does into one stream file, and prints the stream's size and
// CRC-32 with the wall time of the best run. No archive headers are written.
// RAR 2.0 data (chains, table switches, a new chain after a file that grew),
// or with -f 4 RAR 1.5 data (one chain that rolls back over a file that
// grew).
//
//   compress_speed [-f 4|5] [-d KB] [-m TYPE] [-s] [-r RUNS] [-o STREAM] LISTFILE
//
// LISTFILE names one input file per line, in the order they are coded.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "compress/compressor.h"
#include "compress/encoder.h"
#include "compress/entry_data.h"
#include "common/checksum.h"
#include "format/host_encoder.h"
#include "interface/context.h"
#include "interface/reset.h"

namespace {

struct Options {
  int32_t format = 5;
  int32_t dictionaryKb = 1024;
  int32_t type = 1;
  bool solid = false;
  int runs = 1;
  std::string stream;  // empty: a temporary file, deleted at the end
  std::string list;
};

struct Outcome {
  int64_t inputBytes = 0;
  int64_t streamBytes = 0;
  uint32_t streamCrc = 0;
  int32_t status = 0;
  double seconds = 0;
};

// One file as a member of the running chain; returns whether the next file
// continues the chain.
bool CompressOne(ArchiveContext& context, const std::string& path, bool chainStart, bool solid, Outcome& outcome) {
  context.inputHandle = FileOpen(path.c_str(), "rb");
  if (context.inputHandle == kInvalidHandle) {
    std::fprintf(stderr, "compress_speed: cannot open %s\n", path.c_str());
    context.archiveStatus = 5;
    return false;
  }
  int32_t size = FileSize(context.inputHandle);
  if (size <= 0) {
    FileClose(context.inputHandle);
    return false;  // an empty file is not coded; the next one starts a chain
  }
  CompressData(*HostEncoder(context), HostEntryCoding(context), size, chainStart ? 1 : 0);
  FileClose(context.inputHandle);
  outcome.inputBytes += size;
  outcome.streamBytes += HostEncoder(context)->out.packedSize;
  // A file that grew is stored by the writer; the next file starts a chain.
  return solid && HostEncoder(context)->out.grownFlag == 0;
}

// One file of RAR 1.5 data; returns whether the chain has started.
bool CompressOneRar15(ArchiveContext& context, const std::string& path, bool chainStart, bool solid, Outcome& outcome) {
  context.inputHandle = FileOpen(path.c_str(), "rb");
  if (context.inputHandle == kInvalidHandle) {
    std::fprintf(stderr, "compress_speed: cannot open %s\n", path.c_str());
    context.archiveStatus = 5;
    return false;
  }
  int32_t size = FileSize(context.inputHandle);
  if (size <= 0) {
    FileClose(context.inputHandle);
    return !chainStart;
  }
  CompressRar15Data(*HostEncoder(context), HostEntryCoding(context), size, chainStart ? 1 : 0);
  FileClose(context.inputHandle);
  outcome.inputBytes += size;
  outcome.streamBytes += HostEncoder(context)->out.packedSize;
  if (!solid) return false;
  // A file that grew is stored after the chain, which goes on without it.
  if (HostEncoder(context)->out.grownFlag == 0) {
    SaveCompressorState(*HostEncoder(context));
    return true;
  }
  if (!chainStart) RestoreCompressorState(*HostEncoder(context));
  return !chainStart;
}

Outcome RunOnce(const Options& o, const std::vector<std::string>& files) {
  Outcome outcome;
  ArchiveContext context{};
  ResetFull(context);
  context.compression.archiveFormat = o.format;
  context.compression.dictionarySize = o.dictionaryKb;
  context.compression.compressionType = o.type;
  context.solidArchive = o.solid ? 1 : 0;
  // Only regular files are written, and created afresh: the stream of an
  // earlier run goes first.
  FileDelete(o.stream.c_str());
  context.archiveHandle = FileOpen(o.stream.c_str(), "wb");
  if (context.archiveHandle == kInvalidHandle) {
    outcome.status = -1;
    return outcome;
  }
  auto start = std::chrono::steady_clock::now();
  if (BeginCompressor(context)) {
    bool continues = false;
    for (const std::string& f : files) {
      continues = o.format == 4 ? CompressOneRar15(context, f, !continues, o.solid, outcome)
                                : CompressOne(context, f, !continues, o.solid, outcome);
      if (context.archiveStatus != 0) break;
    }
  }
  EndCompressor(context);
  FileClose(context.archiveHandle);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.status = context.archiveStatus;
  return outcome;
}

uint32_t FileCrc(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  uint32_t crc = 0xFFFFFFFFu;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    crc = CrcUpdate(crc, buffer.data(), static_cast<size_t>(in.gcount()));
  }
  return ~crc;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "-f" && hasValue) o.format = std::atoi(argv[++i]);
    else if (a == "-d" && hasValue) o.dictionaryKb = std::atoi(argv[++i]);
    else if (a == "-m" && hasValue) o.type = std::atoi(argv[++i]);
    else if (a == "-r" && hasValue) o.runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "-o" && hasValue) o.stream = argv[++i];
    else if (a == "-s") o.solid = true;
    else if (o.list.empty() && a[0] != '-') o.list = a;
    else return false;
  }
  return !o.list.empty() && (o.format == 4 || o.format == 5);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: compress_speed [-f 4|5] [-d KB] [-m TYPE] [-s] [-r RUNS] [-o STREAM] LISTFILE\n");
    return 2;
  }
  std::vector<std::string> files;
  std::ifstream list(o.list);
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) files.push_back(line);

  const bool temporary = o.stream.empty();
  if (temporary) {
    const char* dir = std::getenv("TMPDIR");
    o.stream = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/compress_speed." +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".bin";
  }
  Outcome best;
  for (int run = 0; run < o.runs; run++) {
    Outcome r = RunOnce(o, files);
    if (r.status != 0) {
      std::fprintf(stderr, "compress_speed: status %d\n", r.status);
      if (temporary) FileDelete(o.stream.c_str());
      return 1;
    }
    if (run == 0 || r.seconds < best.seconds) best = r;
  }
  best.streamCrc = FileCrc(o.stream);
  if (temporary) FileDelete(o.stream.c_str());
  if (o.format == 4) o.dictionaryKb = 64;
  std::printf("%s dict %4d type %d %-9s in %10lld out %10lld crc %08x  %.3f s  %.1f MB/s\n",
              o.format == 4 ? "rar15" : "rar20", o.dictionaryKb, o.type, o.solid ? "solid" : "non-solid",
              static_cast<long long>(best.inputBytes),
              static_cast<long long>(best.streamBytes), best.streamCrc, best.seconds,
              static_cast<double>(best.inputBytes) / 1048576.0 / best.seconds);
  return 0;
}
