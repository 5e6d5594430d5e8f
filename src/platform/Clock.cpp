/*
 * Reads the kernel's monotonic clock in nanoseconds and scales it down by integer division, so
 * 1999999 ns is 1 ms.
 */
#include "platform/Clock.h"

#include <time.h>

#include <cerrno>

namespace platform {
namespace {

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

uint64_t MonotonicMs() { return MonotonicNs() / 1000000ull; }

uint64_t MonotonicUs() { return MonotonicNs() / 1000ull; }

void PauseMs(int ms) {
    if (ms <= 0) {
        return;
    }
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep puts the unslept rest into left, so a pause cut short by a signal continues with
    // what remains.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

}  // namespace platform
