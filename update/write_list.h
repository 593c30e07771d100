// The write list: the ordered name pairs an archive write compresses.
#pragma once
#include <cstdint>

#include "rarfmt.h"

struct ArchiveContext;

constexpr int kWriteNameSize = 256;

struct WriteNode {
  char* sourcePath;                  // where the file is read from disk; owned, as long as it is
  char storedName[kWriteNameSize];   // the name handed to the header writer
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
// path in front when paths are stored) and the stored name. The buffers hold
// kSourcePathSize and kWriteNameSize bytes; false (status 5) when a name
// does not fit.
bool BuildEntryNames(ArchiveContext& context, const FileMaskNode& node, char* sourcePath, char* storedName);
