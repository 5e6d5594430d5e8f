#pragma once
// Files opened for reading that must be plain files: a FIFO, a folder or a
// device named like a program is refused at once instead of blocking the
// reader or reading forever.

#include <cstdio>
#include <string>

namespace platform {

enum class ReadOpenResult {
    Opened,
    CannotOpen,  // missing, unreadable
    NotRegular,  // a folder, a FIFO, a device, a socket
};

// Opens path for reading ("rb") when it is a regular file; nullptr otherwise,
// with the reason in *result (when result is not null). Never blocks on the
// open. The caller closes the file with fclose.
std::FILE* OpenRegularFileForReading(const std::string& path, ReadOpenResult* result);

}  // namespace platform
