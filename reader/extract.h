// Extraction and test through the reading library.
#pragma once
#include "rarfmt.h"

// ExtractFileMaskListArc's work; tests instead of writing while context.testMode is 1.
void ExtractEntries(FileMaskList* masks);
// TestArc's work: every entry in test mode.
void TestArchive();
