/*
 * Replaces the global operator new and delete so that one chosen allocation fails. The new forms
 * share Allocate, which counts down a global atomic that FailingAllocation sets and clears, so
 * objects with overlapping lifetimes would disturb each other's count.
 */
#include "testing/allocation_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> countdown{0};  // 0: disarmed
std::atomic<bool> reached{false};

void* Allocate(std::size_t size) {
  // fetch_sub returns the value before the decrement: with nth 3 the calls see 3, 2, 1, and the
  // third throws, leaving 0, disarmed.
  if (countdown.load(std::memory_order_relaxed) != 0 && countdown.fetch_sub(1) == 1) {
    reached = true;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would look like exhausted memory, so one byte is asked for.
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

namespace testing_support {

FailingAllocation::FailingAllocation(uint64_t nth) {
  // Cleared before arming, so a failure right after on another thread is not erased.
  reached = false;
  countdown = nth;
}

FailingAllocation::~FailingAllocation() { countdown = 0; }

bool FailingAllocation::Reached() { return reached; }

}  // namespace testing_support

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
