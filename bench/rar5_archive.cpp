// Makes RAR 5 archives for the decoding benchmarks, with the RAR 5 coder
// that no writer uses yet: each file one entry, or one solid chain.
//
//   rar5_archive OUT LEVEL DICTIONARY_LOG [--solid] FILE...
//
// LEVEL 1..5; the dictionary is 128 KB << DICTIONARY_LOG. The independent
// readers check what it makes (bench/large_decode_bench.sh runs them on it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "compress/rar5_stream.h"
#include "format/rar5_headers.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: rar5_archive OUT LEVEL DICTIONARY_LOG [--solid] FILE...\n");
    return 2;
  }
  const int level = std::atoi(argv[2]);
  const auto log = static_cast<unsigned>(std::atoi(argv[3]));
  int first = 4;
  const bool solid = std::strcmp(argv[first], "--solid") == 0;
  if (solid) first++;
  const Rar5StreamSettings settings{uint32_t{0x20000} << log, level};

  std::vector<uint8_t> archive;
  AppendRar5Marker(archive);
  AppendRar5MainHeader(archive, solid);
  Rar5Coder chain(settings);
  for (int i = first; i < argc; i++) {
    std::ifstream f(argv[i], std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "rar5_archive: cannot read %s\n", argv[i]);
      return 1;
    }
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> packed;
    if (solid) {
      chain.Add(data.data(), data.size(), packed);
      chain.EndEntry(packed);
    } else {
      packed = CodeRar5Stream(data.data(), data.size(), settings);
    }
    Rar5FileRecord r;
    const char* slash = std::strrchr(argv[i], '/');
    r.name = slash ? slash + 1 : argv[i];
    r.unpackedSize = data.size();
    r.packedSize = packed.size();
    r.attributes = 0100644;
    r.mtimeSeconds = 1750000000;
    r.crc = ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size());
    r.method = static_cast<unsigned>(level);
    r.dictionaryLog = log;
    r.solid = solid && i > first;
    AppendRar5FileHeader(archive, r);
    archive.insert(archive.end(), packed.begin(), packed.end());
  }
  AppendRar5EndHeader(archive);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  return out ? 0 : 1;
}
