#include "platform/MemoryAdvice.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/HeapTunables.h"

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

using heap_tunables::kHugePageModeFile;

// The system as the start of a program linked with the C library sees it.
struct LibrarySystem {
    std::vector<char> memory;

    bool ReadModeFile(const char* path, char* text, std::size_t capacity) noexcept {
        const int file = ::open(path, O_RDONLY | O_CLOEXEC);
        if (file < 0) return false;
        const ssize_t length = ::read(file, text, capacity - 1);
        (void)::close(file);
        if (length <= 0) return false;
        text[length] = '\0';
        return true;
    }
    void* Allocate(std::size_t bytes) noexcept {
        try {
            memory.resize(bytes);
            return memory.data();
        } catch (...) {
            return nullptr;
        }
    }
    void Execute(const char* program, char** argv, char** envp) noexcept { (void)::execve(program, argv, envp); }
    void TakeGrowthStep(std::size_t bytes) noexcept { (void)::mallopt(M_TOP_PAD, static_cast<int>(bytes)); }
};

void RunWithHeapTunables(const char* program, char** argv, char** envp, const char* hugePageModeFile,
                         bool growthHere) noexcept {
    LibrarySystem system;
    heap_tunables::RunWithHeapTunables(system, program, argv, envp, hugePageModeFile, growthHere);
}

}  // namespace

void UseHugePagesForTheHeap(char** argv, char** envp, const char* hugePageModeFile) noexcept {
    RunWithHeapTunables("/proc/self/exe", argv, envp, hugePageModeFile, true);
}

void UseHugePagesForTheHeap(char** argv, char** envp) noexcept {
    UseHugePagesForTheHeap(argv, envp, kHugePageModeFile);
}

void RunWithHugePageHeap(const char* program, char** argv, char** envp, const char* hugePageModeFile) noexcept {
    LibrarySystem system;
    heap_tunables::RunWithHugePageHeap(system, program, argv, envp, hugePageModeFile);
}

void RunWithHugePageHeap(const char* program, char** argv, char** envp) noexcept {
    RunWithHugePageHeap(program, argv, envp, kHugePageModeFile);
}

void UseHugePagesForTheHeap(char** argv) noexcept { UseHugePagesForTheHeap(argv, environ); }

void AlignHeapStart() noexcept {
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    void* end = ::sbrk(0);
    if (end == reinterpret_cast<void*>(-1)) return;
    const auto at = reinterpret_cast<std::uintptr_t>(end);
    const std::uintptr_t gap = ((at + kHugePage - 1) & ~(kHugePage - 1)) - at;
    if (gap != 0) (void)::sbrk(static_cast<std::intptr_t>(gap));
}

void StartWithHugePageHeap(int /*argc*/, char** argv, char** envp) noexcept {
    UseHugePagesForTheHeap(argv, envp);
    AlignHeapStart();
}

}  // namespace platform
