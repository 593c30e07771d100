// Write lists and the names of their entries.
#include "update/write_list.h"

#include <cstring>
#include <new>

#include "interface/context.h"
#include "interface/linked_list.h"
#include "interface/status.h"

namespace {

// Appends text at *length; false when it would not fit in size bytes.
bool Append(char* out, size_t size, size_t* length, const char* text) {
  size_t n = strlen(text);
  // The extra 1 is the terminator: in 256 bytes with 250 used, 5 more characters fit exactly (250
  // + 5 + 1) and 6 do not.
  if (*length + n + 1 > size) return false;
  memcpy(out + *length, text, n + 1);
  *length += n;
  return true;
}

bool AppendNodeName(const FileMaskNode& node, char* out, size_t size, size_t* length) {
  // No separator is put between dir and name, so dir must end in its own. A failure part way
  // leaves the pieces already appended in out.
  if (node.dir != nullptr && !Append(out, size, length, node.dir)) return false;
  if (!Append(out, size, length, node.name)) return false;
  if (node.ext[0] != '\0' && (!Append(out, size, length, ".") || !Append(out, size, length, node.ext))) {
    return false;
  }
  return true;
}

// Room for a stored name: its path counts against the name when paths are
// stored; otherwise the header writer keeps only the last component.
size_t StoredNameSize(const ArchiveContext& context) {
  return context.compression.storePaths == 1 ? kWriteNameSize : kSourcePathSize;
}

}  // namespace

bool AppendWriteNode(ArchiveContext& context, const NamePair& pair, WriteList* list) {
  size_t sourceLength = strlen(pair.sourcePath);
  size_t storedLength = strlen(pair.storedName);
  // Both sizes include the terminator, hence >=: with paths stored, a 255-byte stored name passes
  // and a 256-byte one is refused.
  if (sourceLength >= kSourcePathSize || storedLength >= StoredNameSize(context)) {
    SetStatus(context, status::fileError);
    return false;
  }
  auto* node = new (std::nothrow) WriteNode;
  // The 2 is for both terminators. Names of 10 and 6 bytes take 18, with the stored name starting
  // at offset 11.
  char* names = node != nullptr ? new (std::nothrow) char[sourceLength + storedLength + 2] : nullptr;
  if (names == nullptr) {
    delete node;
    SetStatus(context, status::noMemory);
    return false;
  }
  node->sourcePath = names;
  node->storedName = names + sourceLength + 1;
  memcpy(node->sourcePath, pair.sourcePath, sourceLength + 1);
  memcpy(node->storedName, pair.storedName, storedLength + 1);
  AppendNode(list, node);
  return true;
}

void FreeWriteList(WriteList* list) {
  FreeNodes(list, [](WriteNode* node) {
    // This frees both names, as storedName points into the same block and must not be deleted
    // itself.
    delete[] node->sourcePath;
    delete node;
  });
}

bool BuildEntryNames(ArchiveContext& context, const FileMaskNode& node, char (&sourcePath)[kSourcePathSize],
                     char (&storedName)[kSourcePathSize]) {
  size_t sourceLength = 0;
  size_t storedLength = 0;
  sourcePath[0] = '\0';
  storedName[0] = '\0';
  bool fits = true;
  // Only the source path gets the input path. With paths stored, input path "in/" and a node of
  // dir "a/", name "b", ext "txt" give "in/a/b.txt" and "a/b.txt".
  if (context.inputPath[0] != '\0' && context.compression.storePaths == 1) {
    fits = Append(sourcePath, kSourcePathSize, &sourceLength, context.inputPath);
  }
  fits = fits && AppendNodeName(node, sourcePath, kSourcePathSize, &sourceLength) &&
         AppendNodeName(node, storedName, StoredNameSize(context), &storedLength);
  if (!fits) SetStatus(context, status::fileError);
  return fits;
}
