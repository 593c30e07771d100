// Makes one allocation of the test program fail, as a full memory would:
// the program that links this (rarfmt_allocation_failure) gets its own
// global operator new, which throws std::bad_alloc (the nothrow forms
// answer null) at the allocation chosen, on whichever thread it comes.
#pragma once
#include <cstdint>

namespace testing_support {

// While it lives, the nth allocation from its start (1: the next) fails.
class FailingAllocation {
 public:
  explicit FailingAllocation(uint64_t nth);
  ~FailingAllocation();  // disarms
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  // Whether the chosen allocation came (and failed).
  static bool Reached();
};

}  // namespace testing_support
