// Makes RAR 2.9 archives with AES-enciphered entries for the benchmarks:
//   aes29_archive OUT PASSWORD --stored COUNT SIZE   COUNT stored entries of SIZE bytes
//   aes29_archive OUT PASSWORD --from PLAIN.rar [COPIES]
//                                  the entries of a non-solid RAR 2.9 archive, enciphered, each
//                                  COPIES times (default 1)
// PASSWORD "-" makes the same entries in the clear, to compare with.
// All entries share one salt, as the format owner's archiver writes them, so
// a reader that keeps its keys derives one. The independent readers check
// what it makes (bench/aes_bench.sh runs lsar -t on it).
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "unrar/aes_keys.h"
#include "unrar/crc32.h"

namespace {

bool clear = false;  // no cipher: the plain form of the stored entries

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kLongBlock = 0x8000, kEncrypted = 0x0004, kSalt = 0x0400, kLarge = 0x0100;
constexpr uint8_t kSaltBytes[8] = {0x53, 0x41, 0x4C, 0x54, 0x21, 0x07, 0x29, 0x91};

void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void SealHeader(Bytes& h) {
  Put16(h, 5, static_cast<uint32_t>(h.size()));
  Put16(h, 0, static_cast<uint16_t>(~unrar::Crc32Update(0xFFFFFFFFu, h.data() + 2, h.size() - 2)));
}

// AES-128-CBC of data padded with zeros to whole blocks.
bool Encipher(const unrar::Key29& key, Bytes& data) {
  if (clear) return true;
  data.resize((data.size() + 15) & ~size_t{15}, 0);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0;
  const bool ok = c && EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, key.key, key.iv) == 1 &&
                  EVP_CIPHER_CTX_set_padding(c, 0) == 1 &&
                  EVP_EncryptUpdate(c, data.data(), &n, data.data(), static_cast<int>(data.size())) == 1;
  EVP_CIPHER_CTX_free(c);
  return ok;
}

// A file header for a stored entry of the given data.
Bytes StoredHeader(const std::string& name, const Bytes& plain, uint32_t packed) {
  Bytes h(32, 0);
  h[2] = 0x74;
  Put16(h, 3, clear ? kLongBlock : kLongBlock | kEncrypted | kSalt);
  Put32(h, 7, packed);
  Put32(h, 11, static_cast<uint32_t>(plain.size()));
  h[15] = 2;  // Win32
  Put32(h, 16, ~unrar::Crc32Update(0xFFFFFFFFu, plain.data(), plain.size()));
  Put32(h, 20, 0x5A210000);  // 2025-01-01
  h[24] = 29;
  h[25] = 0x30;
  Put16(h, 26, static_cast<uint32_t>(name.size()));
  Put32(h, 28, 0x20);
  h.insert(h.end(), name.begin(), name.end());
  if (!clear) h.insert(h.end(), kSaltBytes, kSaltBytes + 8);
  SealHeader(h);
  return h;
}

Bytes MainHeader(uint16_t flags) {
  Bytes h(13, 0);
  h[2] = 0x73;
  Put16(h, 3, flags);
  SealHeader(h);
  return h;
}

Bytes EndBlock() {
  Bytes h(7, 0);
  h[2] = 0x7B;
  Put16(h, 3, 0x4000);
  SealHeader(h);
  return h;
}

bool MakeStored(Bytes& out, const unrar::Key29& key, unsigned count, size_t size) {
  out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  const Bytes main = MainHeader(0);
  out.insert(out.end(), main.begin(), main.end());
  uint32_t seed = 12345;
  for (unsigned i = 0; i < count; i++) {
    Bytes plain(size);
    for (uint8_t& b : plain) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>('a' + (seed >> 16) % 26);
    }
    Bytes data = plain;
    if (!Encipher(key, data)) return false;
    const Bytes h = StoredHeader("file" + std::to_string(i) + ".txt", plain, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  const Bytes end = EndBlock();
  out.insert(out.end(), end.begin(), end.end());
  return true;
}

// The file entries of a plain RAR 2.9 archive (marker at the start, no
// volumes), each entry's packed data enciphered and a salt added to its
// header; other blocks are dropped.
bool MakeFrom(Bytes& out, const unrar::Key29& key, const Bytes& in, unsigned copies) {
  if (in.size() < 20 || in[9] != 0x73) return false;
  out.assign(in.begin(), in.begin() + 7);
  const Bytes main = MainHeader(static_cast<uint16_t>(le::Load16(&in[10]) & 0x0008));  // keeps solid
  out.insert(out.end(), main.begin(), main.end());
  size_t pos = 7 + le::Load16(&in[12]);
  while (pos + 7 <= in.size()) {
    const uint8_t type = in[pos + 2];
    const uint16_t flags = le::Load16(&in[pos + 3]);
    const size_t headSize = le::Load16(&in[pos + 5]);
    if (headSize < 7 || pos + headSize > in.size()) return false;
    uint64_t dataSize = (flags & kLongBlock) && headSize >= 11 ? le::Load32(&in[pos + 7]) : 0;
    if (type == 0x74) {
      if ((flags & (kLarge | kEncrypted | kSalt | 0x0003)) || headSize < 32) return false;
      const size_t nameEnd = pos + 32 + le::Load16(&in[pos + 26]);
      if ((le::Load16(&in[10]) & 0x0008) && copies > 1) return false;  // a solid chain cannot repeat
      Bytes h(in.begin() + static_cast<ptrdiff_t>(pos), in.begin() + static_cast<ptrdiff_t>(nameEnd));
      if (!clear) h.insert(h.end(), kSaltBytes, kSaltBytes + 8);
      h.insert(h.end(), in.begin() + static_cast<ptrdiff_t>(nameEnd), in.begin() + static_cast<ptrdiff_t>(pos + headSize));
      Bytes data(in.begin() + static_cast<ptrdiff_t>(pos + headSize),
                 in.begin() + static_cast<ptrdiff_t>(pos + headSize + dataSize));
      if (!Encipher(key, data)) return false;
      Put16(h, 3, clear ? flags : flags | kEncrypted | kSalt);
      // AES is the cipher of version 29: a stored entry of version 20 would
      // be read with the RAR 2.0 cipher.
      if (!clear && h[24] < 29) h[24] = 29;
      Put32(h, 7, static_cast<uint32_t>(data.size()));
      SealHeader(h);
      for (unsigned c = 0; c < copies; c++) {
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), data.begin(), data.end());
      }
    }
    if (type == 0x7B) break;
    pos += static_cast<size_t>(headSize + dataSize);
  }
  const Bytes end = EndBlock();
  out.insert(out.end(), end.begin(), end.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s OUT PASSWORD --stored COUNT SIZE | --from PLAIN.rar\n", argv[0]);
    return 64;
  }
  unrar::Key29 key;
  clear = std::strcmp(argv[2], "-") == 0;
  if (!clear && !unrar::DeriveKey29(argv[2], kSaltBytes, sizeof kSaltBytes, key)) return 1;
  Bytes out;
  bool ok = false;
  if (std::strcmp(argv[3], "--stored") == 0 && argc >= 6) {
    ok = MakeStored(out, key, static_cast<unsigned>(std::atoi(argv[4])), static_cast<size_t>(std::atol(argv[5])));
  } else if (std::strcmp(argv[3], "--from") == 0) {
    std::ifstream in(argv[4], std::ios::binary);
    const Bytes plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok = MakeFrom(out, key, plain, argc >= 6 ? static_cast<unsigned>(std::atoi(argv[5])) : 1);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: cannot make the archive\n", argv[0]);
    return 1;
  }
  std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return 0;
}
