/*
 * Opens without blocking, checks the type on the open descriptor rather than on the path, and only
 * then wraps it in a FILE. Until fdopen succeeds the descriptor belongs to this function, so each
 * failure after the open closes it.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::FILE* OpenRegularFileForReading(const std::string& path, ReadOpenResult* result) {
    ReadOpenResult ignored;
    ReadOpenResult& out = result != nullptr ? *result : ignored;
    // Failures that set nothing else report this value.
    out = ReadOpenResult::CannotOpen;
    // O_NONBLOCK so that opening a FIFO with no writer returns at once; fstat
    // then tells what was opened.
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Some non-regular files, such as sockets, cannot be opened at all; stat on the path still
        // lets them be reported as NotRegular.
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            out = ReadOpenResult::NotRegular;
        }
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        out = ReadOpenResult::NotRegular;
        return nullptr;
    }
    std::FILE* file = nullptr;
    // O_RDONLY without O_NONBLOCK puts the descriptor back to blocking reads.
    if (fcntl(fd, F_SETFL, O_RDONLY) != 0 || (file = fdopen(fd, "rb")) == nullptr) {
        close(fd);
        return nullptr;
    }
    out = ReadOpenResult::Opened;
    return file;
}

}  // namespace platform
