// Started through its launcher by the launcher test: writes its arguments and
// the heap's tunables it was given, one per line.

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::printf("argument %s\n", argv[i]);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("tunables %s\n", tunables != nullptr ? tunables : "(none)");
    const char* other = std::getenv("ZU_LAUNCHER_OTHER");
    std::printf("other %s\n", other != nullptr ? other : "(none)");
    return 0;
}
