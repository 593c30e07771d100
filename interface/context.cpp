#include "interface/context.h"
#include "interface/global_context.h"

#include "platform/platform.h"

ArchiveContext context{};

namespace {
// The plug-in's own module, stored once when the library is attached.
const bool kAttached = (context.moduleHandle = GetOwnModuleHandle(), true);
}  // namespace
