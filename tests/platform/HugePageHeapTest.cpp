#include "platform/MemoryAdvice.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kProbe = "ZU_HUGE_PAGE_PROBE";

// The body of the program the test below runs again: it notes the tunables
// it started with, then asks once more, which must not run it a third time.
// Run on its own it has nothing to do.
TEST(HugePageHeapChild, NotesItsTunables) {
    const char* probe = std::getenv(kProbe);
    if (probe == nullptr) return;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::ofstream(probe, std::ios::app) << (tunables != nullptr ? tunables : "(none)") << '\n';
    char* again[] = {nullptr};
    platform::UseHugePagesForTheHeap(again);
    char self[] = "self";
    char* argv[] = {self, nullptr};
    platform::UseHugePagesForTheHeap(argv);
    platform::StartWithHugePageHeap(1, argv, environ);
}

// The kernel's huge-page modes, as its mode file shows them.
constexpr const char* kOnRequest = "always [madvise] never\n";
constexpr const char* kAlways = "[always] madvise never\n";
constexpr const char* kNever = "always madvise [never]\n";

struct StartCase {
    const char* name;
    const char* tunables;  // GLIBC_TUNABLES in the environment the start is given; nullptr: none
    const char* mode;      // the kernel's huge-page mode file; nullptr: no such file
    const char* noted;     // what the program run again starts with; nullptr: not run again
    bool growthStep;       // not run again, but the heap grows 64 MiB a step from then on
};

constexpr StartCase kStarts[] = {
    {"no tunables", nullptr, kOnRequest, "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864", false},
    {"empty", "", kOnRequest, "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864", false},
    {"others kept", "glibc.malloc.tcache_count=7", kOnRequest,
     "glibc.malloc.tcache_count=7:glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864", false},
    {"growth step named", "glibc.malloc.top_pad=4096", kOnRequest, "glibc.malloc.top_pad=4096:glibc.malloc.hugetlb=1",
     false},
    {"huge pages named", "glibc.malloc.hugetlb=0", kOnRequest, nullptr, false},
    {"huge pages named, kernel gives them always", "glibc.malloc.hugetlb=0", kAlways, nullptr, false},
    {"kernel gives them always", nullptr, kAlways, nullptr, true},
    {"kernel never gives them", "glibc.malloc.tcache_count=7", kNever, nullptr, true},
    {"kernel without huge pages", nullptr, nullptr, nullptr, true},
    {"kernel gives them always, growth step named", "glibc.malloc.top_pad=4096", kAlways, nullptr, false},
};

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// What the main heap grows by when it next runs out: small blocks are taken
// until it does.
std::size_t NextHeapGrowth() {
    const std::size_t before = mallinfo2().arena;
    for (int i = 0; i < 1 << 20; ++i) {
        void* block = std::malloc(4096);
        if (block == nullptr) break;
        const std::size_t now = mallinfo2().arena;
        if (now != before) return now - before;
    }
    return 0;
}
#endif

// The start the programs run before any constructor: where the kernel gives
// huge pages on request, the program runs itself again exactly once, with the
// environment it was started with (not what the process's environment says
// by then), the tunables it was given kept and the heap's huge pages and
// growth step added. Elsewhere the tunable would change nothing: the program
// goes on without the cost of a second start, with the growth step taken.
// A start case's files and environment: the probe file a started program
// writes to, the kernel's mode file, and this process's environment with the
// case's tunables in place of its own.
struct StartSetUp {
    explicit StartSetUp(const StartCase& c)
        : probe((std::filesystem::temp_directory_path() / ("zu-huge-page-" + std::to_string(::getpid()))).string()),
          modeFile(probe + "-mode") {
        std::remove(probe.c_str());
        std::remove(modeFile.c_str());
        if (c.mode != nullptr) std::ofstream(modeFile) << c.mode;
        for (char** v = environ; *v != nullptr; ++v) {
            if (std::strncmp(*v, "GLIBC_TUNABLES=", 15) != 0) variables.emplace_back(*v);
        }
        variables.push_back(std::string(kProbe) + "=" + probe);
        if (c.tunables != nullptr) variables.push_back(std::string("GLIBC_TUNABLES=") + c.tunables);
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
    }
    ~StartSetUp() {
        std::remove(probe.c_str());
        std::remove(modeFile.c_str());
    }
    std::string Noted() const {
        std::ifstream in(probe);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    const std::string probe;
    const std::string modeFile;
    std::vector<std::string> variables;
    std::vector<char*> envp;
};

TEST(HugePageHeap, TheProgramRunsAgainOnceWithTheTunableAdded) {
    for (const StartCase& c : kStarts) {
        SCOPED_TRACE(c.name);
        StartSetUp setUp(c);
        const std::string& modeFile = setUp.modeFile;
        std::vector<char*>& envp = setUp.envp;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The process's own environment says otherwise: only the given one counts.
            ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0", 1);
            char name[] = "platform_tests";
            char filter[] = "--gtest_filter=HugePageHeapChild.*";
            char* argv[] = {name, filter, nullptr};
            platform::UseHugePagesForTheHeap(argv, envp.data(), modeFile.c_str());
            // Not run again. A sanitizer's allocator takes no growth step.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            if (c.growthStep && NextHeapGrowth() < 64u * 1024 * 1024) _exit(4);
#endif
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.noted != nullptr ? 0 : 3);
        EXPECT_EQ(setUp.Noted(), c.noted != nullptr ? std::string(c.noted) + "\n" : std::string());
    }
}

// A launcher always runs the program: with the tunables added exactly where
// the program would run itself again for them, else with the environment it
// was given, the program then taking the growth step itself. The program
// here is env, which prints the environment it got.
TEST(HugePageHeap, ALauncherRunsTheProgramWithTheTunablesWhereTheyHelp) {
    for (const StartCase& c : kStarts) {
        SCOPED_TRACE(c.name);
        StartSetUp setUp(c);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0", 1);
            const int out = ::open(setUp.probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) _exit(5);
            char name[] = "env";
            char* argv[] = {name, nullptr};
            platform::RunWithHugePageHeap("/usr/bin/env", argv, setUp.envp.data(), setUp.modeFile.c_str());
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string printed = "\n" + setUp.Noted();
        const std::size_t at = printed.find("\nGLIBC_TUNABLES=");
        const std::string given =
            at == std::string::npos ? "(none)" : printed.substr(at + 16, printed.find('\n', at + 1) - at - 16);
        EXPECT_EQ(given, c.noted != nullptr ? c.noted : c.tunables != nullptr ? c.tunables : "(none)");
        EXPECT_NE(printed.find(std::string("\n") + kProbe + "=" + setUp.probe + "\n"), std::string::npos);
    }
    // A program that is not there: the launcher is told why.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char name[] = "zu-no-such-program";
        char* argv[] = {name, nullptr};
        platform::RunWithHugePageHeap("/nonexistent/zu-no-such-program", argv, environ);
        _exit(errno == ENOENT ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

// Where the data segment ends at start is up to the kernel; below the first
// huge-page boundary the heap was mapped 4 KiB at a time, a page fault each
// (hundreds for a small drawing). Aligned at start, the heap grows from a
// boundary, and allocation goes on as before.
TEST(HugePageHeap, TheHeapStartsOnAHugePageBoundary) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
        // Off the boundary first, as the kernel may leave it.
        if (::sbrk(4096) == reinterpret_cast<void*>(-1)) _exit(2);
        if (reinterpret_cast<std::uintptr_t>(::sbrk(0)) % kHugePage == 0 && ::sbrk(4096) == reinterpret_cast<void*>(-1)) {
            _exit(2);
        }
        platform::AlignHeapStart();
        const auto aligned = reinterpret_cast<std::uintptr_t>(::sbrk(0));
        if (aligned % kHugePage != 0) _exit(3);
        platform::AlignHeapStart();  // already there: nothing moves
        if (reinterpret_cast<std::uintptr_t>(::sbrk(0)) != aligned) _exit(4);
        std::vector<std::vector<char>> blocks;
        for (int i = 0; i < 1000; ++i) blocks.emplace_back(static_cast<std::size_t>(100 + i * 37), 'x');
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i].size() != 100 + i * 37 || blocks[i].back() != 'x') _exit(5);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
