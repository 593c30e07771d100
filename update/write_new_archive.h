// Writing a new archive from the host's file mask list.
#pragma once
#include "rarfmt.h"

// Runs the writer that the archive format and solid settings choose.
void WriteNewArchive(FileMaskList* list);
