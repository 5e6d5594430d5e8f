#pragma once
// A loopback address of its own for each test that talks UDP: 127.a.b.c with
// a.b from the process id and c from a per-process counter (1 to 254), so the
// parallel test processes of ctest, and other test runs on the machine, never
// share a board address and port.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

inline std::string UniqueLoopbackAddress() {
    static std::atomic<uint32_t> counter{0};
    const uint32_t pid = static_cast<uint32_t>(getpid()) % 65536u;
    const uint32_t c = counter.fetch_add(1) % 254u + 1u;
    return "127." + std::to_string(pid >> 8) + "." + std::to_string(pid & 0xFFu) + "." +
           std::to_string(c);
}
