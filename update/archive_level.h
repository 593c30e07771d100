// The compression an existing archive was made with, read from its entries,
// so that a change compresses at the same level where the host chose none.
#pragma once
#include <cstdint>

#include "interface/context.h"
#include "rarfmt.h"

struct ArchiveLevel {
  int32_t type = -1;          // 0..4; -1 when no entry holds data
  int32_t dictionaryKb = 0;   // RAR 2.0 data; 0 when no entry tells
};

// The type and dictionary that most of the archive's unpacked bytes were
// compressed with. An archive whose data is all stored counts as type 0.
ArchiveLevel ReadArchiveLevel(const ArcFileList& records);

// Puts the archive's level into the compression settings where the host
// did not choose: the type always, the dictionary when keepDictionary.
void KeepArchiveLevel(ArchiveContext& context, const ArcFileList& records, bool keepDictionary);
