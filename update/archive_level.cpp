#include "update/archive_level.h"

#include "common/archive_format.h"
#include "format/entry_header.h"
#include "format/header_reader.h"

namespace {

constexpr int kTypes = 5;
constexpr int kDictionaries = 5;  // dictionary field 0..4: 64..1024 KB

// The heaviest slot; ties go to the later (stronger, larger) one.
int Heaviest(const uint64_t* bytes, int first, int count) {
  int best = -1;
  for (int i = first; i < count; i++)
    if (bytes[i] > 0 && (best < 0 || bytes[i] >= bytes[best])) best = i;
  return best;
}

}  // namespace

ArchiveLevel ReadArchiveLevel(const ArcFileList& records) {
  uint64_t byType[kTypes] = {};
  uint64_t byDictionary[kDictionaries] = {};
  for (const ArcFileEntry* e = records.head; e != nullptr; e = e->next) {
    if (e->blockType != kBlockEntry || e->unpSize == 0) continue;
    if (IsDirectoryBlock(static_cast<uint16_t>(e->headFlags), e->attributes, static_cast<uint8_t>(e->hostOs))) continue;
    const int32_t type = TypeOfMethod(static_cast<uint8_t>(e->method));
    if (type < 0) continue;
    byType[type] += e->unpSize;
    const uint32_t field = (e->headFlags >> 5) & 7;
    if (type > 0 && e->unpVer == 20 && field < kDictionaries) byDictionary[field] += e->unpSize;
  }
  ArchiveLevel level;
  // A stored entry may only be data that did not compress: the archive
  // counts as stored only when nothing in it was compressed.
  level.type = Heaviest(byType, 1, kTypes);
  if (level.type < 0 && byType[0] > 0) level.type = 0;
  const int field = Heaviest(byDictionary, 0, kDictionaries);
  if (field >= 0) level.dictionaryKb = 64 << field;
  return level;
}

void KeepArchiveLevel(ArchiveContext& context, const ArcFileList& records, bool keepDictionary) {
  const ArchiveLevel level = ReadArchiveLevel(records);
  CompressionSettings& s = context.compression;
  if (s.typeGiven == 0) s.compressionType = level.type >= 0 ? level.type : 1;
  if (keepDictionary && s.dictionaryGiven == 0 && level.dictionaryKb != 0 && s.archiveFormat == kRar20Format)
    s.dictionarySize = level.dictionaryKb;
}
