#include "platform/ShellOpen.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace platform {

bool ShellOpen(const std::string& file) {
    if (file.empty()) {
        return false;
    }
    // A name that starts with '-' would be read as an option of xdg-open.
    const std::string argument = file[0] == '-' ? "./" + file : file;
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    // xdg-open may run as long as the viewer does. The waiter owns nothing but
    // the process id, so it may outlive any object of the program.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace platform
