// The compressor operation table: what a match finder installs (the
// hash-chain finders, the RAR 1.5 finder, the optimal parser) and
// SelectCompressor calls through.
#pragma once

struct Encoder;

struct CompressorOperations {
  void (*beginFirstFile)(Encoder&);  // clear the tables, read the first window
  void (*beginNextFile)(Encoder&);   // append the next file of a solid chain
  void (*compressFile)(Encoder&);    // parse the file's data into the symbol buffer
};
