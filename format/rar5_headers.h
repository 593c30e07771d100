// RAR 5 archive blocks: the marker, the main, file and end headers, each
// a CRC-32, its size and type as variable-length numbers, and its fields.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kRar5Marker[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};

constexpr uint64_t kRar5HostWindows = 0;
constexpr uint64_t kRar5HostUnix = 1;

struct Rar5FileRecord {
  std::string name;  // UTF-8, '/' between components
  uint64_t unpackedSize = 0;
  uint64_t packedSize = 0;
  uint64_t attributes = 0;  // the mode on a Unix host
  uint64_t hostOs = kRar5HostUnix;
  bool directory = false;
  int64_t mtimeSeconds = 0;  // Unix time
  uint32_t mtimeNanoseconds = 0;
  uint32_t crc = 0;          // of the unpacked data
  unsigned method = 0;       // 0 stored, 1..5 compressed
  unsigned dictionaryLog = 0;  // the dictionary is 128 KB << this (512 KB at least is declared)
  bool solid = false;          // continues the window of the entry before
  // Bytes of the packed size and the compression field, 0 for the
  // shortest: a header written before its data and again after it keeps
  // its length.
  unsigned fixedWidth = 0;
  // Encrypted data (AES-256): the key's salt and iteration log, the IV, the
  // password check value; the CRC is the tweaked one.
  bool encrypted = false;
  uint8_t kdfLog2 = 0;
  uint8_t salt[16] = {};
  uint8_t iv[16] = {};
  uint8_t check[12] = {};
  // A symbolic link: its target, as the system holds it (no data follows).
  bool link = false;
  std::string linkTarget;
};

// The bytes of a value of at most 2^56 - 1 in WIDTH bytes (1..8): the
// shortest form padded with continuation bytes, as readers take any form.
void AppendVintWidth(std::vector<uint8_t>& out, uint64_t value, unsigned width);
unsigned VintWidth(uint64_t value);

// Seven bits a byte, low first; the high bit says another byte follows.
void AppendVint(std::vector<uint8_t>& out, uint64_t value);

void AppendRar5Marker(std::vector<uint8_t>& out);
// SOLID marks an archive whose entries share one window.
void AppendRar5MainHeader(std::vector<uint8_t>& out, bool solid);
// The header of one entry; its packed data follows it.
void AppendRar5FileHeader(std::vector<uint8_t>& out, const Rar5FileRecord& file);
void AppendRar5EndHeader(std::vector<uint8_t>& out);
