#include "platform/MemoryAdvice.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
}

// The program runs itself again exactly once, with the tunables it was given
// kept and the heap's huge pages and growth step added.
TEST(HugePageHeap, TheProgramRunsAgainOnceWithTheTunableAdded) {
    const std::string probe =
        (std::filesystem::temp_directory_path() / ("zu-huge-page-" + std::to_string(::getpid()))).string();
    std::remove(probe.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(kProbe, probe.c_str(), 1);
        ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=7", 1);
        char name[] = "platform_tests";
        char filter[] = "--gtest_filter=HugePageHeapChild.*";
        char* argv[] = {name, filter, nullptr};
        platform::UseHugePagesForTheHeap(argv);
        _exit(3);  // not run again
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(probe);
    const std::string noted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(noted, "glibc.malloc.tcache_count=7:glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864\n");
    std::remove(probe.c_str());
}

}  // namespace
