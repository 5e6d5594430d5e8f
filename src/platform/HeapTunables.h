#pragma once
// The heap's tunables in a program's environment, and the start that runs a
// program with them (see MemoryAdvice.h for why). Written without the C and
// C++ libraries (no allocation, no exceptions, no library calls), so that a
// program's launcher, which is linked without them and so starts in a
// fraction of the time, runs the very code the program itself would run.
//
// Failure rule: nothing throws; a start that cannot add the tunables runs the
// program with the environment as it is, and one that cannot run it returns.
// Thread rule: call before any thread starts; the functions keep no state.

#include <cstddef>

namespace platform::heap_tunables {

// The kernel's huge-page mode: "always [madvise] never" names the one in force.
inline constexpr char kHugePageModeFile[] = "/sys/kernel/mm/transparent_hugepage/enabled";
inline constexpr char kVariable[] = "GLIBC_TUNABLES=";
inline constexpr char kHugePages[] = "glibc.malloc.hugetlb";
inline constexpr char kGrowth[] = "glibc.malloc.top_pad";
// Each heap is grown by 64 MiB at a time, not by what the request needs: the
// threads of a load otherwise grow theirs 4 KiB at a time, and every step
// takes the process's memory lock that all their page faults wait on. What
// is not touched is not resident.
inline constexpr std::size_t kGrowthBytes = 64 * 1024 * 1024;
inline constexpr char kGrowthText[] = "67108864";
static_assert(kGrowthBytes == 67108864);

inline std::size_t Length(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// True when text begins with prefix.
inline bool StartsWith(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (*text != *prefix) return false;
    }
    return true;
}

// True when word occurs anywhere in text.
inline bool Contains(const char* text, const char* word) {
    for (; *text != '\0'; ++text) {
        if (StartsWith(text, word)) return true;
    }
    return false;
}

// The C library's huge-page tunable changes something only where the kernel
// hands out huge pages on request ("madvise"): under "always" the heap gets
// them anyway, under "never" (or with no support) not at all. text: the
// kernel's mode file.
inline bool HugePagesComeOnRequest(const char* modeText) { return Contains(modeText, "[madvise]"); }

// What an environment says about the tunables.
struct Found {
    const char* tunables = nullptr;  // the value of GLIBC_TUNABLES; nullptr: none
    std::size_t at = 0;              // its index in the environment
    std::size_t count = 0;           // variables in the environment
    bool hugePagesNamed = false;
    bool growthNamed = false;
};

inline Found Inspect(char** envp) {
    Found found;
    for (; envp != nullptr && envp[found.count] != nullptr; ++found.count) {
        if (found.tunables == nullptr && StartsWith(envp[found.count], kVariable)) {
            found.tunables = envp[found.count] + (sizeof kVariable - 1);
            found.at = found.count;
        }
    }
    if (found.tunables != nullptr) {
        found.hugePagesNamed = Contains(found.tunables, kHugePages);
        found.growthNamed = Contains(found.tunables, kGrowth);
    }
    return found;
}

// Bytes of the new "GLIBC_TUNABLES=..." variable, its closing NUL included.
inline std::size_t VariableBytes(const Found& found) {
    std::size_t bytes = sizeof kVariable - 1 + sizeof kHugePages - 1 + 2 + 1;  // "=1", NUL
    if (found.tunables != nullptr && *found.tunables != '\0') bytes += Length(found.tunables) + 1;
    if (!found.growthNamed) bytes += 1 + sizeof kGrowth - 1 + 1 + sizeof kGrowthText - 1;
    return bytes;
}

// Pointers of the new environment, its closing nullptr included.
inline std::size_t EnvironmentSlots(const Found& found) { return found.count + 2; }

// Writes the environment with the tunables added into environment (of
// EnvironmentSlots) and variable (of VariableBytes): the tunables named
// already are kept, the heap's huge pages are added, and the growth step
// unless one is named.
inline void Compose(const Found& found, char** envp, char* variable, char** environment) {
    char* out = variable;
    const auto append = [&out](const char* text) {
        while (*text != '\0') *out++ = *text++;
    };
    append(kVariable);
    if (found.tunables != nullptr && *found.tunables != '\0') {
        append(found.tunables);
        append(":");
    }
    append(kHugePages);
    append("=1");
    if (!found.growthNamed) {
        append(":");
        append(kGrowth);
        append("=");
        append(kGrowthText);
    }
    *out = '\0';
    std::size_t n = 0;
    for (; n < found.count; ++n) environment[n] = envp[n];
    if (found.tunables != nullptr) {
        environment[found.at] = variable;
    } else {
        environment[n++] = variable;
    }
    environment[n] = nullptr;
}

// Replaces this process with program, its environment given the heap's
// tunables; returns when they are named already, when they would change
// nothing (then, with growthHere, the growth step is taken in this process),
// or when program cannot be run. System provides what it needs of the
// system:
//   bool ReadModeFile(const char* path, char* text, std::size_t capacity);  NUL-terminated text
//   void* Allocate(std::size_t bytes);      nullptr when there is none
//   void Execute(const char* program, char** argv, char** envp);  returns on failure
//   void TakeGrowthStep(std::size_t bytes);
template <class System>
void RunWithHeapTunables(System& system, const char* program, char** argv, char** envp, const char* modeFile,
                         bool growthHere) {
    if (argv == nullptr || argv[0] == nullptr) return;
    const Found found = Inspect(envp);
    if (found.hugePagesNamed) return;
    char mode[128];
    if (!system.ReadModeFile(modeFile, mode, sizeof mode) || !HugePagesComeOnRequest(mode)) {
        // Running again would buy only the growth step, which the allocator
        // takes as well from here, before any thread starts.
        if (growthHere && !found.growthNamed) system.TakeGrowthStep(kGrowthBytes);
        return;
    }
    const std::size_t slots = EnvironmentSlots(found);
    void* memory = system.Allocate(slots * sizeof(char*) + VariableBytes(found));
    if (memory == nullptr) return;
    char** environment = static_cast<char**>(memory);
    Compose(found, envp, reinterpret_cast<char*>(environment + slots), environment);
    system.Execute(program, argv, environment);
}

// Replaces this process with program: with the tunables added where they
// help, else with envp as it is (the program then takes the growth step
// itself as it starts). Returns only when program cannot be run.
template <class System>
void RunWithHugePageHeap(System& system, const char* program, char** argv, char** envp, const char* modeFile) {
    if (program == nullptr || argv == nullptr || argv[0] == nullptr) return;
    RunWithHeapTunables(system, program, argv, envp, modeFile, false);
    system.Execute(program, argv, envp);
}

}  // namespace platform::heap_tunables
