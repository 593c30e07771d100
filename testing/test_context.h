// A context of a test's own, for the layer functions it drives: as the
// plug-in's stands after DoneArcFile, with no file open and no archive.
#pragma once
#include "interface/context.h"
#include "interface/reset.h"

namespace testing_support {

inline ArchiveContext FreshContext() {
  ArchiveContext context{};
  ResetFull(context);
  return context;
}

}  // namespace testing_support
