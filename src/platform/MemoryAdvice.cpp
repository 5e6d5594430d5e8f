#include "platform/MemoryAdvice.h"

#include <fcntl.h>
#include <malloc.h>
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

namespace {

// Each heap is grown by 64 MiB at a time, not by what the request needs: the
// threads of a load otherwise grow theirs 4 KiB at a time, and every step
// takes the process's memory lock that all their page faults wait on. What
// is not touched is not resident.
constexpr std::size_t kHeapGrowthBytes = 64 * 1024 * 1024;

// The C library's huge-page tunable changes something only where the kernel
// hands out huge pages on request ("madvise"): under "always" the heap gets
// them anyway, under "never" (or with no support) not at all.
bool HugePagesComeOnRequest(const char* modeFile) noexcept {
    const int file = ::open(modeFile, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char text[128];
    const ssize_t length = ::read(file, text, sizeof text - 1);
    (void)::close(file);
    if (length <= 0) return false;
    text[length] = '\0';
    return std::strstr(text, "[madvise]") != nullptr;
}

constexpr const char* kHugePageModeFile = "/sys/kernel/mm/transparent_hugepage/enabled";

// Replaces this process with program, its environment given the heap's
// tunables; returns when they are named already, when they would change
// nothing (then growthHere takes the growth step in this process), or when
// program cannot be run.
void RunWithHeapTunables(const char* program, char** argv, char** envp, const char* hugePageModeFile,
                         bool growthHere) noexcept {
    constexpr std::string_view kName = "GLIBC_TUNABLES=";
    constexpr const char* kTunable = "glibc.malloc.hugetlb";
    constexpr const char* kGrowth = "glibc.malloc.top_pad";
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
    const bool growthNamed = tunables != nullptr && std::strstr(tunables, kGrowth) != nullptr;
    if (!HugePagesComeOnRequest(hugePageModeFile)) {
        // Running again would buy only the growth step, which the allocator
        // takes as well from here, before any thread starts.
        if (growthHere && !growthNamed) (void)::mallopt(M_TOP_PAD, static_cast<int>(kHeapGrowthBytes));
        return;
    }
    try {
        std::string value(kName);
        if (tunables != nullptr && *tunables != '\0') {
            value += tunables;
            value += ':';
        }
        value += kTunable;
        value += "=1";
        if (!growthNamed) {
            value += ':';
            value += kGrowth;
            value += '=';
            value += std::to_string(kHeapGrowthBytes);
        }
        std::vector<char*> environment;
        environment.reserve(count + 2);
        if (envp != nullptr) environment.assign(envp, envp + count);
        if (tunables != nullptr) {
            environment[at] = value.data();
        } else {
            environment.push_back(value.data());
        }
        environment.push_back(nullptr);
        (void)::execve(program, argv, environment.data());
    } catch (...) {
    }
}

}  // namespace

void UseHugePagesForTheHeap(char** argv, char** envp, const char* hugePageModeFile) noexcept {
    RunWithHeapTunables("/proc/self/exe", argv, envp, hugePageModeFile, true);
}

void UseHugePagesForTheHeap(char** argv, char** envp) noexcept {
    UseHugePagesForTheHeap(argv, envp, kHugePageModeFile);
}

void RunWithHugePageHeap(const char* program, char** argv, char** envp, const char* hugePageModeFile) noexcept {
    if (program == nullptr || argv == nullptr || argv[0] == nullptr) return;
    // Where the tunables change nothing, the program takes the growth step
    // itself as it starts.
    RunWithHeapTunables(program, argv, envp, hugePageModeFile, false);
    (void)::execve(program, argv, envp);
}

void RunWithHugePageHeap(const char* program, char** argv, char** envp) noexcept {
    RunWithHugePageHeap(program, argv, envp, kHugePageModeFile);
}

void UseHugePagesForTheHeap(char** argv) noexcept { UseHugePagesForTheHeap(argv, environ); }

void StartWithHugePageHeap(int /*argc*/, char** argv, char** envp) noexcept { UseHugePagesForTheHeap(argv, envp); }

}  // namespace platform
