#include "platform/MemoryAdvice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

void UseHugePagesForTheHeap(char** argv, char** envp) noexcept {
    constexpr std::string_view kName = "GLIBC_TUNABLES=";
    constexpr const char* kTunable = "glibc.malloc.hugetlb";
    if (argv == nullptr || argv[0] == nullptr) return;
    const char* tunables = nullptr;
    std::size_t count = 0;
    std::size_t at = 0;
    for (; envp != nullptr && envp[count] != nullptr; ++count) {
        if (tunables == nullptr && std::string_view(envp[count]).substr(0, kName.size()) == kName) {
            tunables = envp[count] + kName.size();
            at = count;
        }
    }
    if (tunables != nullptr && std::strstr(tunables, kTunable) != nullptr) return;
    try {
        std::string value(kName);
        if (tunables != nullptr && *tunables != '\0') {
            value += tunables;
            value += ':';
        }
        value += kTunable;
        value += "=1";
        // Each heap is grown by 64 MiB at a time, not by what the request
        // needs: the threads of a load otherwise grow theirs 4 KiB at a time,
        // and every step takes the process's memory lock that all their page
        // faults wait on. What is not touched is not resident.
        if (tunables == nullptr || std::strstr(tunables, "glibc.malloc.top_pad") == nullptr)
            value += ":glibc.malloc.top_pad=67108864";
        std::vector<char*> environment;
        environment.reserve(count + 2);
        if (envp != nullptr) environment.assign(envp, envp + count);
        if (tunables != nullptr) {
            environment[at] = value.data();
        } else {
            environment.push_back(value.data());
        }
        environment.push_back(nullptr);
        (void)::execve("/proc/self/exe", argv, environment.data());
    } catch (...) {
    }
}

void UseHugePagesForTheHeap(char** argv) noexcept { UseHugePagesForTheHeap(argv, environ); }

void StartWithHugePageHeap(int /*argc*/, char** argv, char** envp) noexcept { UseHugePagesForTheHeap(argv, envp); }

}  // namespace platform
