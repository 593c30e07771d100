// The write list: the ordered name pairs an archive write compresses.
#pragma once
#include <cstdint>

#include "interface/context.h"
#include "rarfmt.h"


// A stored name with its path: at most 255 bytes. Without paths the stored
// name still holds the mask's directory, which the header writer drops; it
// may then be as long as a source path.
constexpr int kWriteNameSize = 256;

// Both names in one block the node owns, each as long as it is.
struct WriteNode {
  char* sourcePath;  // where the file is read from disk
  char* storedName;  // the name handed to the header writer (in the same block)
  WriteNode* next;
};

struct WriteList {
  int32_t count;
  WriteNode* head;
  WriteNode* tail;
};

struct NamePair {
  const char* sourcePath;
  const char* storedName;
};

// Appends a copy of the pair. A failed allocation sets status 8 and leaves the
// list unchanged; a name too long for the node sets status 5. False on either.
bool AppendWriteNode(ArchiveContext& context, const NamePair& pair, WriteList* list);
void FreeWriteList(WriteList* list);

// The two names of an entry from a mask node: the source path (the input
// path in front when paths are stored) and the stored name. Both buffers
// hold kSourcePathSize bytes; false (status 5) when a name does not fit.
bool BuildEntryNames(ArchiveContext& context, const FileMaskNode& node, char (&sourcePath)[kSourcePathSize],
                     char (&storedName)[kSourcePathSize]);
