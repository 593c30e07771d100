// Asking the host before an extracted entry replaces a file on disk.
#pragma once
#include "unrar/unrar.h"

struct ArchiveContext;

constexpr int kExtract = 0;
constexpr int kSkip = 1;
constexpr int kCancel = 2;

// 0 extract, 1 skip, 2 cancel (any other host answer extracts, as 0 does,
// without clearing the read-only attribute). name is the entry's ANSI name.
int ConfirmOverwrite(ArchiveContext& context, const RARHeaderDataEx& header, const char* name, const char* destination);
