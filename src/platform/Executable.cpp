/*
 * Asks the kernel's /proc link for the program's path.
 */
#include "platform/Executable.h"

#include <limits.h>
#include <unistd.h>

namespace platform {

std::string ExecutableFile() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // readlink cuts a long path without notice, so a completely filled buffer counts as failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(path)) {
        return "";
    }
    return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace platform
