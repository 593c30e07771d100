// Extraction and test through the reading library.
#pragma once
#include "rarfmt.h"

struct ArchiveContext;

// ExtractFileMaskListArc's work; tests instead of writing while context.testMode is 1.
void ExtractEntries(ArchiveContext& context, FileMaskList* masks);
// TestArc's work: every entry in test mode.
void TestArchive(ArchiveContext& context);
