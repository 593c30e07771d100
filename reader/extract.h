// Extraction and test through the reading library.
#pragma once
#include "rarfmt.h"
#include "reader/extract_path.h"

struct ArchiveContext;

// ExtractFileMaskListArc's work, into target; tests instead of writing
// while context.testMode is 1.
void ExtractEntries(ArchiveContext& context, const ExtractionTarget& target, FileMaskList* masks);
// TestArc's work: every entry in test mode.
void TestArchive(ArchiveContext& context);
