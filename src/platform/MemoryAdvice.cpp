#include "platform/MemoryAdvice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

void AdviseHugePages(void* memory, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}

void UseHugePagesForTheHeap(char** argv) noexcept {
    constexpr const char* kTunable = "glibc.malloc.hugetlb";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (argv == nullptr || argv[0] == nullptr || (tunables != nullptr && std::strstr(tunables, kTunable) != nullptr))
        return;
    try {
        std::string value = tunables != nullptr && *tunables != '\0' ? std::string(tunables) + ":" : std::string();
        value += kTunable;
        value += "=1";
        // Each heap is grown by 64 MiB at a time, not by what the request
        // needs: the threads of a load otherwise grow theirs 4 KiB at a time,
        // and every step takes the process's memory lock that all their page
        // faults wait on. What is not touched is not resident.
        if (tunables == nullptr || std::strstr(tunables, "glibc.malloc.top_pad") == nullptr)
            value += ":glibc.malloc.top_pad=67108864";
        if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
    } catch (...) {
        return;
    }
    (void)::execv("/proc/self/exe", argv);
}

}  // namespace platform
