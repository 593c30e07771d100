// The extension-group order of solid archives.
#include "update/solid_order.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "format/host_encoder.h"
#include "interface/context.h"
#include "interface/mask_list.h"
#include "interface/status.h"

namespace {

// How a row forms its key: a dot and the digit 3 followed by `count` ones
// (text and sources), a dot and `count` twos (binaries), or a fixed key.
enum class KeyForm { text, binary, fixed };

// One table row. The key built from it decides the file's group, so a row's form, count or
// fixedKey sets its place in the order, while its position in the table only settles which row
// matches first.
struct KeyRow {
  // Upper case with the dot; null marks the one pattern row, which RowApplies tests by shape
  // instead of by text.
  const char* extension;
  KeyForm form;
  // Also the rank inside the form: a key with fewer digits is a prefix of one with more, so strcmp
  // puts it first. Equal counts, as for .HTM and .HTML, merge two extensions into one group sorted
  // by name.
  int count;
  // Read for the fixed form only; the other two forms build their key and leave this null.
  const char* fixedKey;
};

// Looked up from the first row to the last; the first that applies wins.
constexpr KeyRow kKeyRows[] = {
    {".TXT", KeyForm::text, 1, nullptr},   {".ME", KeyForm::text, 2, nullptr},
    {".1ST", KeyForm::text, 3, nullptr},   {".DIZ", KeyForm::text, 4, nullptr},
    {".BAT", KeyForm::text, 5, nullptr},   {".CMD", KeyForm::text, 6, nullptr},
    {".LOG", KeyForm::text, 7, nullptr},   {".INI", KeyForm::text, 8, nullptr},
    {".C", KeyForm::text, 9, nullptr},     {".CPP", KeyForm::text, 10, nullptr},
    {".CXX", KeyForm::text, 11, nullptr},  {".H", KeyForm::text, 12, nullptr},
    {".HPP", KeyForm::text, 13, nullptr},  {".HXX", KeyForm::text, 14, nullptr},
    {".PAS", KeyForm::text, 15, nullptr},  {".DPR", KeyForm::text, 16, nullptr},
    {".BAS", KeyForm::text, 17, nullptr},  {".ASM", KeyForm::text, 18, nullptr},
    {".RC", KeyForm::text, 19, nullptr},   {".BAK", KeyForm::text, 20, nullptr},
    {".HTM", KeyForm::text, 21, nullptr},  {".HTML", KeyForm::text, 21, nullptr},
    {".WRI", KeyForm::text, 23, nullptr},  {".RTF", KeyForm::text, 24, nullptr},
    {".DOC", KeyForm::text, 25, nullptr},  {".BMP", KeyForm::text, 26, nullptr},
    {".ICO", KeyForm::text, 27, nullptr},
    {".TPU", KeyForm::binary, 1, nullptr}, {".TPP", KeyForm::binary, 2, nullptr},
    {".TPW", KeyForm::binary, 3, nullptr}, {".DCU", KeyForm::binary, 4, nullptr},
    {".LIB", KeyForm::binary, 5, nullptr}, {".OBJ", KeyForm::binary, 6, nullptr},
    {".EXE", KeyForm::binary, 7, nullptr}, {".SCR", KeyForm::binary, 8, nullptr},
    {".DLL", KeyForm::binary, 9, nullptr}, {".BPL", KeyForm::binary, 10, nullptr},
    {".OCX", KeyForm::binary, 11, nullptr}, {".CPL", KeyForm::binary, 12, nullptr},
    {".VXD", KeyForm::binary, 13, nullptr}, {".386", KeyForm::binary, 14, nullptr},
    {".DRV", KeyForm::binary, 15, nullptr}, {".VBX", KeyForm::binary, 16, nullptr},
    {".COM", KeyForm::binary, 17, nullptr}, {".SYS", KeyForm::binary, 18, nullptr},
    {".BIN", KeyForm::binary, 19, nullptr},
    {".HLP", KeyForm::fixed, 0, "ZZ.HLP"},
    {nullptr, KeyForm::fixed, 0, ".ZZZ1"},  // any ".XX_": a compressed install file
    {".PDF", KeyForm::fixed, 0, ".ZZZ2"},  {".KVQ", KeyForm::fixed, 0, ".ZZZ3"},
    {".ARC", KeyForm::fixed, 0, ".ZZZ4"},  {".ZOO", KeyForm::fixed, 0, ".ZZZ5"},
    {".GIF", KeyForm::fixed, 0, ".ZZZ6"},  {".TIF", KeyForm::fixed, 0, ".ZZZ7"},
    {".LZH", KeyForm::fixed, 0, ".ZZZZ1"}, {".ARJ", KeyForm::fixed, 0, ".ZZZZ2"},
    {".CAB", KeyForm::fixed, 0, ".ZZZZ3"}, {".GZ", KeyForm::fixed, 0, ".ZZZZ4"},
    {".TGZ", KeyForm::fixed, 0, ".ZZZZ5"}, {".UC2", KeyForm::fixed, 0, ".ZZZZ6"},
    {".ZIP", KeyForm::fixed, 0, ".ZZZZ7"}, {".RAR", KeyForm::fixed, 0, ".ZZZZ8"},
    {".ACE", KeyForm::fixed, 0, ".ZZZZ9"}, {".LHX", KeyForm::fixed, 0, ".ZZZZZ1"},
    {".JPG", KeyForm::fixed, 0, ".ZZZZZ2"}, {".JPEG", KeyForm::fixed, 0, ".ZZZZZ3"},
};

// The match is exact and case-sensitive, so callers must pass upper case. The pattern row takes
// four characters ending in an underscore, such as ".EX_"; a row for such an extension placed
// after it would never be reached.
bool RowApplies(const KeyRow& row, const char* extension) {
  if (row.extension != nullptr) return strcmp(row.extension, extension) == 0;
  return strlen(extension) == 4 && extension[3] == '_';
}

// A source path as the order sees it: upper case, split by the Windows rules.
struct SortName {
  PathParts parts;
  char extension[258];   // with its dot; empty when the name has none
};

// Upper-casing comes before the split so that the extension can match the table and names
// differing only in case compare as equal. The split gives the extension without its dot, which is
// put back here because the table rows carry it.
void MakeSortName(const WriteNode& node, SortName* out) {
  char upper[kSourcePathSize];
  UpperCaseCopy(node.sourcePath, upper);
  SplitPath(upper, &out->parts);
  out->extension[0] = '\0';
  if (out->parts.ext[0] != '\0') {
    out->extension[0] = '.';
    memcpy(out->extension + 1, out->parts.ext, strlen(out->parts.ext) + 1);
  }
}

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

}  // namespace

// Keys are made for strcmp: ".2..." (binaries) sorts before ".3..." (text), then ".ZZZ..." (packed
// data), then "Z" plus an unlisted extension, then "ZZ.HLP". An empty extension matches no row and
// gives plain "Z", just ahead of the unlisted ones.
size_t SolidOrderKey(const char* extension, char* key, size_t size) {
  // The longest key now is .ICO's: a dot, a 3, 27 ones and the terminator, 30 bytes. A text row's
  // count must stay at 37 or below to fit.
  char built[40];
  const KeyRow* row = nullptr;
  for (const KeyRow& candidate : kKeyRows) {
    if (RowApplies(candidate, extension)) {
      row = &candidate;
      break;
    }
  }
  size_t length = 0;
  if (row == nullptr || row->form == KeyForm::fixed) {
    const char* prefix = row == nullptr ? "Z" : row->fixedKey;
    // "ZZ.HLP" and "Z" + extension carry the extension itself.
    const char* suffix = row == nullptr ? extension : "";
    size_t p = strlen(prefix);
    size_t s = strlen(suffix);
    // The extra byte is the terminator; when the key does not fit, the caller's buffer is left
    // unwritten.
    if (p + s + 1 > size) return 0;
    memcpy(key, prefix, p);
    memcpy(key + p, suffix, s + 1);
    return p + s;
  }
  // For example, ".BAT" gives ".311111" (length 7) and ".LIB" gives ".22222" (length 6).
  built[length++] = '.';
  if (row->form == KeyForm::text) built[length++] = '3';
  const char digit = row->form == KeyForm::text ? '1' : '2';
  for (int i = 0; i < row->count; i++) built[length++] = digit;
  built[length] = '\0';
  if (length + 1 > size) return 0;
  memcpy(key, built, length + 1);
  return length;
}

// Only base name and extension count, not the directory, so equal names from different directories
// tie. Plain "Z" comes from an empty extension alone, so the early return for two such names never
// contradicts the key comparison, and the sort gets a consistent order.
int CompareSolidOrder(const WriteNode& a, const WriteNode& b) {
  SortName nameA;
  SortName nameB;
  MakeSortName(a, &nameA);
  MakeSortName(b, &nameB);
  // Names without extension form one group in which order does not matter.
  if (nameA.extension[0] == '\0' && nameB.extension[0] == '\0') return 0;

  char keyA[kWriteNameSize + 8];
  char keyB[kWriteNameSize + 8];
  size_t lengthA = SolidOrderKey(nameA.extension, keyA, sizeof keyA);
  size_t lengthB = SolidOrderKey(nameB.extension, keyB, sizeof keyB);
  int byKey = strcmp(keyA, keyB);
  if (byKey != 0) return Sign(byKey);

  // Same group: base name followed by the key, compared as unsigned bytes.
  char joinedA[2 * kWriteNameSize + 8];
  char joinedB[2 * kWriteNameSize + 8];
  const size_t baseA = strlen(nameA.parts.name);
  const size_t baseB = strlen(nameB.parts.name);
  // The appended key affects names where one begins the other: "READ-1.TXT" goes before
  // "READ.TXT", because "READ-1.31" and "READ.31" differ at '-' against '.', and '-' is the
  // smaller byte.
  memcpy(joinedA, nameA.parts.name, baseA);
  memcpy(joinedA + baseA, keyA, lengthA + 1);
  memcpy(joinedB, nameB.parts.name, baseB);
  memcpy(joinedB + baseB, keyB, lengthB + 1);
  return Sign(strcmp(joinedA, joinedB));
}

// Sorts an array of node pointers and relinks the nodes in that order; no node is copied or moved.
// The list's count must match its linked nodes, since the relinking drops those beyond it.
void SortWriteList(WriteList* list) {
  if (list->count < 3) return;
  const auto count = static_cast<size_t>(list->count);
  std::unique_ptr<WriteNode*[]> nodes(new (std::nothrow) WriteNode*[count]);
  if (!nodes) return;  // the list keeps its order and the write goes on
  size_t n = 0;
  for (WriteNode* node = list->head; node != nullptr && n < count; node = node->next) nodes[n++] = node;
  // Stability matters because the comparison returns 0 for whole groups, such as files without
  // extension, and these must stay as listed.
  std::stable_sort(nodes.get(), nodes.get() + n, [](const WriteNode* a, const WriteNode* b) {
    return CompareSolidOrder(*a, *b) < 0;
  });
  for (size_t i = 0; i + 1 < n; i++) nodes[i]->next = nodes[i + 1];
  // The node now last may still point to its old successor, which would turn the list into a loop.
  nodes[n - 1]->next = nullptr;
  list->head = nodes[0];
  list->tail = nodes[n - 1];
}

// Expects a non-null mask list. With no masks the compressor is still started and kListed
// returned. On kListed the compressor is left running for the caller to end.
SolidGather GatherSolidWriteList(ArchiveContext& context, FileMaskList* masks, WriteList* list) {
  for (const FileMaskNode* node = masks->head; node != nullptr; node = node->next) {
    char sourcePath[kSourcePathSize];
    char storedName[kSourcePathSize];
    if (!BuildEntryNames(context, *node, sourcePath, storedName) ||
        !AppendWriteNode(context, NamePair{sourcePath, storedName}, list)) {
      // Drops the whole list, including nodes already added for earlier masks. The compressor has
      // not been started at this point.
      FreeWriteList(list);
      return SolidGather::kNamesFailed;
    }
  }
  if (!BeginCompressor(context)) {
    SetStatus(context, status::noMemory);
    FreeWriteList(list);
    return SolidGather::kNoCompressor;
  }
  // Running out of memory for the sort is no failure here: the list then stays in mask order and
  // is still reported as kListed.
  SortWriteList(list);
  return SolidGather::kListed;
}
