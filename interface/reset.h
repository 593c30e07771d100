// The two resets of the archive context.
#pragma once

struct ArchiveContext;

// InitArcFile: callbacks' host values and the whole per-archive group;
// mainHeaderOffset becomes -1.
void ResetPerArchive(ArchiveContext& context);
// DoneArcFile: as above, plus the settings group (except moduleHandle) and
// the function pointers of every callback but signal and warning.
void ResetFull(ArchiveContext& context);
