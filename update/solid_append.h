// Adding to a solid RAR 1.5 or 2.0 archive without coding its entries again:
// the old archive is copied as it stands, the chain is decoded once to learn
// its end, and only the new files are coded after it, continuing the chain.
#pragma once
#include "rarfmt.h"

struct ArchiveContext;

// True when the add was done this way (the status says how it went); false,
// with nothing touched and the status 0, when the archive needs the full
// rebuild instead: a new file replaces an entry, a block other than entries,
// data of another version, or a chain whose end cannot be had exactly.
bool AppendToSolidArchive(ArchiveContext& context, FileMaskList* list);
