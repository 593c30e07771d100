// The edge of a C interface: no C++ exception may cross it. A failed
// allocation (std::bad_alloc, or std::length_error for a size no container
// holds) and whatever else the runtime throws (a thread that cannot start)
// end the call with the answer onFailure gives; the objects of the call are
// destroyed on the way out as usual. Code built without exceptions (the
// self-extracting program, a whole program of its own) has none to catch.
#pragma once
#include <utility>

template <typename Body, typename OnFailure>
auto CallAtBoundary(Body&& body, OnFailure&& onFailure) noexcept -> decltype(body()) {
#if defined(__cpp_exceptions)
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return std::forward<OnFailure>(onFailure)();
  }
#else
  (void)onFailure;
  return std::forward<Body>(body)();
#endif
}
