// The export layer's one archive context (defined in exports.cpp), for the
// exports and the tests that drive them.
#pragma once
#include <cstdint>

#include "interface/context.h"

extern ArchiveContext context;

inline void SetStatus(int32_t value) { SetStatus(context, value); }
