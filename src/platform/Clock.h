#pragma once
// Monotonic clocks: never set back, unaffected by changes of the wall clock.
// Any thread.

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary fixed point (system start).
uint64_t MonotonicMs();
// Microseconds since the same point.
uint64_t MonotonicUs();

}  // namespace platform
