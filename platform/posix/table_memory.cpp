// Memory of the match finders' tables.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// Huge pages are 2 MB on the systems that have them.
constexpr size_t kHugePage = size_t{1} << 21;

}  // namespace

void* AllocateTableMemory(size_t bytes, bool hugePages) {
#if defined(MADV_HUGEPAGE)
  if (hugePages && bytes >= kHugePage) {
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) return nullptr;
    // Asked before the first touch, so that the pages come huge; only whole
    // ones, the tail keeps small pages. A system that refuses keeps small
    // pages everywhere, which is no fault.
    madvise(p, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
    std::memset(p, 0, bytes);
    return p;
  }
#endif
  void* p = std::calloc(bytes, 1);
  // Written now: a page first read maps the shared zero page, and the
  // write that replaces it later flushes the translations of every
  // processor the process runs on.
  if (p != nullptr && hugePages) std::memset(p, 0, bytes);
  return p;
}

void ReleaseTableMemory(void* p) { std::free(p); }
