// BuildUnDamagedArc's work: a repaired copy of a damaged archive, written
// under its own name beside it; the damaged archive is only read.
#pragma once

struct ArchiveContext;

// The copy's name when the host gives none: "a.rar" -> "a.repaired.rar".
void DefaultRepairName(const char* archiveName, char* out, int size);

// With our recovery record the damaged sectors are rebuilt and the copy is
// the archive as it was, byte for byte (status 0). Without one, or past its
// reach, every block whose header checks is kept and every entry whose data
// checks is salvaged; each entry that is not, and each stretch of bytes no
// block explains, is named to the skip-file callback (an answer of 2
// cancels: no copy then), and the status is 9964. The copy is never
// written over an existing file (status 5).
void BuildRepairedCopy(ArchiveContext& context, const char* target);
