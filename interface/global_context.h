// The export layer's one archive context, for code that is not yet handed it
// as a parameter.
#pragma once
#include <cstdint>

#include "interface/context.h"

extern ArchiveContext context;

inline void SetStatus(int32_t value) { SetStatus(context, value); }
