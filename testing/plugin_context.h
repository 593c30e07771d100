// The plug-in's own context (exports.cpp), for the tests that drive the
// exports as a host does and look at what they left in it, or set what no
// export sets (the worker limit). Product code never includes this: the
// layer_includes test refuses an include of testing/.
#pragma once
#include "interface/context.h"

ArchiveContext& PluginContext();
