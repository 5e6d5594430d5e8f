// A program's launcher: it runs the program file beside it, named as the
// launcher with ".bin" added (zucnc runs zucnc.bin), with the heap's
// huge-page tunables in its environment (see RunWithHugePageHeap).
//
// The program would otherwise run itself a second time for them, mapping and
// relocating all its libraries twice; linked statically, the launcher maps
// none, and the second start costs a fraction of that. Arguments, the
// environment's other variables and the process itself (its id, its open
// files) pass to the program unchanged.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/MemoryAdvice.h"

int main(int /*argc*/, char** argv, char** envp) {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof self) {
        std::fprintf(stderr, "%s: cannot find the program's own file: %s\n", argv[0] != nullptr ? argv[0] : "launcher",
                     std::strerror(length < 0 ? errno : ENAMETOOLONG));
        return 127;
    }
    const std::string program = std::string(self, static_cast<std::size_t>(length)) + ".bin";
    char* fallback[] = {self, nullptr};
    platform::RunWithHugePageHeap(program.c_str(), argv[0] != nullptr ? argv : fallback, envp);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0] != nullptr ? argv[0] : "launcher", program.c_str(),
                 std::strerror(errno));
    return 127;
}
