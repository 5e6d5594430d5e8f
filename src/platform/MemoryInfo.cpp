/*
 * Takes one figure from /proc/meminfo and lowers it to the soft address-space limit; the result is
 * empty only when neither source gives a number.
 */
#include "platform/MemoryInfo.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace platform {

std::optional<std::uint64_t> AvailableMemoryBytes() {
    std::optional<std::uint64_t> available;
    if (std::FILE* file = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, file) != nullptr) {
            // The result is 1 only when the label matched and a number followed, so other lines
            // are passed over.
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                available = static_cast<std::uint64_t>(kib) * 1024u;
                break;
            }
        }
        std::fclose(file);
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
        // Without a MemAvailable figure the limit alone is the answer.
        available = available ? std::min(*available, cap) : cap;
    }
    return available;
}

}  // namespace platform
