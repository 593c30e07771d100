#include "interface/context.h"

ArchiveContext context{};
