#include "platform/MemoryAdvice.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

struct StartCase {
    const char* name;
    const char* tunables;  // GLIBC_TUNABLES in the environment the start is given; nullptr: none
    const char* noted;     // what the program run again starts with; nullptr: not run again
};

constexpr StartCase kStarts[] = {
    {"no tunables", nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
    {"empty", "", "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
    {"others kept", "glibc.malloc.tcache_count=7",
     "glibc.malloc.tcache_count=7:glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
    {"growth step named", "glibc.malloc.top_pad=4096", "glibc.malloc.top_pad=4096:glibc.malloc.hugetlb=1"},
    {"huge pages named", "glibc.malloc.hugetlb=0", nullptr},
};

// The start the programs run before any constructor: the program runs itself
// again exactly once, with the environment it was started with (not what the
// process's environment says by then), the tunables it was given kept and
// the heap's huge pages and growth step added.
TEST(HugePageHeap, TheProgramRunsAgainOnceWithTheTunableAdded) {
    for (const StartCase& c : kStarts) {
        SCOPED_TRACE(c.name);
        const std::string probe =
            (std::filesystem::temp_directory_path() / ("zu-huge-page-" + std::to_string(::getpid()))).string();
        std::remove(probe.c_str());
        std::vector<std::string> variables;
        for (char** v = environ; *v != nullptr; ++v) {
            if (std::strncmp(*v, "GLIBC_TUNABLES=", 15) != 0) variables.emplace_back(*v);
        }
        variables.push_back(std::string(kProbe) + "=" + probe);
        if (c.tunables != nullptr) variables.push_back(std::string("GLIBC_TUNABLES=") + c.tunables);
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The process's own environment says otherwise: only the given one counts.
            ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0", 1);
            char name[] = "platform_tests";
            char filter[] = "--gtest_filter=HugePageHeapChild.*";
            char* argv[] = {name, filter, nullptr};
            platform::StartWithHugePageHeap(2, argv, envp.data());
            _exit(3);  // not run again
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.noted != nullptr ? 0 : 3);
        std::ifstream in(probe);
        const std::string noted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(noted, c.noted != nullptr ? std::string(c.noted) + "\n" : std::string());
        std::remove(probe.c_str());
    }
}

}  // namespace
