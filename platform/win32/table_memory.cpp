// Memory of the match finders' tables: large pages need a privilege a user
// seldom has, so these are plain zeroed blocks.
#include <cstdlib>

#include "platform/platform.h"

void* AllocateTableMemory(size_t bytes, bool) { return std::calloc(bytes, 1); }

void ReleaseTableMemory(void* p) { std::free(p); }
