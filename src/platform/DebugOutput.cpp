/*
 * Sends text to standard error with bare write calls, and reads from the environment whether the
 * item trace is wanted.
 */
#include "platform/DebugOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

void DebugOutput(const char* text) {
    if (text != nullptr) {
        DebugOutput(text, std::strlen(text));
    }
}

void DebugOutput(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // nowhere to report a broken standard error
        }
        // write may take only a part: after 3 of 10 bytes the loop goes on with the other 7.
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool ItemTraceAskedFor() {
    const char* value = std::getenv(kItemTraceVariable);
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace platform
