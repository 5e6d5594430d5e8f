// The launcher is linked without the C library and talks to the kernel
// itself: it must still run the program beside it with the arguments and the
// environment it was given, the heap's tunables added exactly where they help,
// and say why when the program is not there.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"

namespace {

// The output (standard output and error together) and exit status of the
// launcher at path run with args and exactly the variables in environment.
struct LauncherRun {
    std::string output;
    int status = -1;
};

LauncherRun RunLauncher(const std::string& path, const std::vector<std::string>& args,
                const std::vector<std::string>& environment) {
    LauncherRun run;
    int pipes[2];
    if (::pipe(pipes) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipes[1], STDOUT_FILENO);
        ::dup2(pipes[1], STDERR_FILENO);
        ::close(pipes[0]);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& v : environment) envp.push_back(const_cast<char*>(v.c_str()));
        envp.push_back(nullptr);
        ::execve(path.c_str(), argv.data(), envp.data());
        _exit(99);
    }
    ::close(pipes[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipes[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipes[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

bool KernelGivesHugePagesOnRequest() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string text((std::istreambuf_iterator<char>(mode)), std::istreambuf_iterator<char>());
    return text.find("[madvise]") != std::string::npos;
}

TEST(ProgramLauncher, RunsTheProgramWithTheTunablesWhereTheyHelp) {
    struct Case {
        const char* name;
        const char* tunables;  // GLIBC_TUNABLES given; nullptr: none
        const char* added;     // what the program gets where the kernel gives huge pages on request
    };
    constexpr Case kCases[] = {
        {"no tunables", nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
        {"empty", "", "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
        {"others kept", "glibc.malloc.tcache_count=7",
         "glibc.malloc.tcache_count=7:glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
        {"growth step named", "glibc.malloc.top_pad=4096", "glibc.malloc.top_pad=4096:glibc.malloc.hugetlb=1"},
        {"huge pages named", "glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    const bool onRequest = KernelGivesHugePagesOnRequest();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> environment{"ZU_LAUNCHER_OTHER=kept as it is", "PATH=/usr/bin:/bin"};
        if (c.tunables != nullptr) environment.insert(environment.begin() + 1, std::string("GLIBC_TUNABLES=") + c.tunables);
        const LauncherRun run = RunLauncher(ZU_LAUNCHER_PROBE, {"one", "two words", ""}, environment);
        EXPECT_EQ(run.status, 0);
        const char* expected = onRequest ? c.added : c.tunables != nullptr ? c.tunables : "(none)";
        EXPECT_EQ(run.output, std::string("argument one\nargument two words\nargument \ntunables ") + expected +
                                  "\nother kept as it is\n");
    }
}

TEST(ProgramLauncher, SaysWhyWhenTheProgramIsNotThere) {
    ScratchFolder scratch;
    const std::string alone = scratch.path + "/lonely";
    std::filesystem::copy_file(ZU_LAUNCHER_PROBE, alone);
    std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
    const LauncherRun run = RunLauncher(alone, {}, {});
    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.output, alone + ": cannot run " + alone + ".bin: No such file or directory\n");
}

}  // namespace
