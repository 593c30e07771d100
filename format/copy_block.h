// Carrying a block of an existing archive, header and data exactly as they
// are, into the archive being written.
#pragma once
#include <cstdint>

struct ArchiveContext;

// Copies size bytes from offset of sourceHandle to archiveHandle at its
// current position. A short or failed write sets status 101; a source that
// cannot be positioned or ends early (it changed since its headers were
// read) sets status 5, and nothing more is written.
void CopyRawBlock(ArchiveContext& context, int32_t offset, int32_t size);
