/*
 * Forks, then prepares the child step by step before exec; OwnFoldersEnvironment builds an
 * environment whose Get() can serve as envp while that object lives.
 */
#include "app/main/TiedChild.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

extern char** environ;

pid_t SpawnTiedChild(const char* path, char* const argv[], char* const envp[], const char* dir, int closeFd,
                     int outputFd) {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0) {
        return child;
    }
    // Only async-signal-safe calls between fork and exec: the test has threads.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect sends no signal, so the child compares parent
    // ids and leaves.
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
    // Returns only on failure, which the caller, already holding the pid, sees as exit code 127.
    execvpe(path, argv, envp);
    _exit(127);
}

OwnFoldersEnvironment::OwnFoldersEnvironment(const std::string& scratch) {
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string entry = *v;
        if (entry.rfind("ZU_TEMP_DIR=", 0) != 0 && entry.rfind("HOME=", 0) != 0)
            entries.push_back(entry);
    }
    entries.push_back("ZU_TEMP_DIR=" + scratch + "/temp");
    entries.push_back("HOME=" + scratch + "/home");
    std::error_code ignored;
    std::filesystem::create_directories(scratch + "/home", ignored);
    // Pointers are taken once entries has stopped growing, as a later reallocation could leave
    // them dangling.
    for (std::string& e : entries)
        pointers.push_back(e.data());
    pointers.push_back(nullptr);
}
