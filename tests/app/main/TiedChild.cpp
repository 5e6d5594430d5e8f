#include "app/main/TiedChild.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

pid_t SpawnTiedChild(const char* path, char* const argv[], char* const envp[], const char* dir, int closeFd,
                     int outputFd) {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0) {
        return child;
    }
    // Only async-signal-safe calls between fork and exec: the test has threads.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);  // the test ended before the tie was made
    }
    if (closeFd >= 0) {
        close(closeFd);
    }
    if (outputFd >= 0 && (dup2(outputFd, STDOUT_FILENO) < 0 || dup2(outputFd, STDERR_FILENO) < 0)) {
        _exit(127);
    }
    if (dir != nullptr && chdir(dir) != 0) {
        _exit(127);
    }
    execvpe(path, argv, envp);
    _exit(127);
}
