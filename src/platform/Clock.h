#pragma once
// Monotonic clocks: never set back, unaffected by changes of the wall clock.
// Any thread.

#include <cstdint>
#include <ctime>

namespace platform {

// Milliseconds since an arbitrary fixed point (system start).
uint64_t MonotonicMs();
// Microseconds since the same point.
uint64_t MonotonicUs();

// Sleeps ms milliseconds (the whole time, a signal in between or not). Safe
// inside a signal handler.
void PauseMs(int ms);

// The broken-down local time of a wall-clock instant (for time stamps).
std::tm LocalTime(std::time_t when);

}  // namespace platform
