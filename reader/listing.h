// Listing the archive through the reading library.
#pragma once
#include "rarfmt.h"

// Records are allocated with new (std::nothrow) ArcFileEntry{}; extraData and
// comment, when set, with new[] of bytes: DoneArcFileList releases them so.

// BuildArcFileList's work: appends a record per matching entry, computes the
// archive information block, sets listBuilt.
void BuildFileList(ArcFileList* list, FileMaskList* masks);
// GetExtraInfoArc's work: copies the 384-byte information block to buffer,
// building a list first when none was built for this archive.
void CopyExtraInfo(void* buffer);
