/*
 * Opens regular files for writing and puts a buffered output stream on top of them. The stream's
 * buffer owns the descriptor, and fd >= 0 is what open means throughout. Small insertions gather
 * in the buffer and reach the file through WriteAll when it fills, on a flush or at closing. The
 * stream's error bits follow the descriptor: Open clears them and Close sets badbit again.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

int OpenPrivateFile(const char* path, bool truncate) {
    if (path == nullptr) {
        return -1;
    }
    // O_NONBLOCK so that a FIFO does not hang the open; fstat then refuses it.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (truncate ? 0 : O_APPEND);
    int fd;
    do {
        fd = open(path, flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    // Truncation waits until fstat has shown a regular file, which is why O_TRUNC is not among the
    // open flags. F_SETFL drops O_NONBLOCK but keeps O_APPEND, since flags still carries it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (truncate && st.st_size != 0 && ftruncate(fd, 0) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = write(fd, p, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // write may take only part of the data; the loop goes on with the rest.
        p += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

PrivateFileStream::PrivateFileStream() : std::ostream(nullptr) {
    // The base class is constructed before buffer exists, so the buffer is attached here. rdbuf
    // also clears the error bits, so badbit has to be set after it.
    rdbuf(&buffer);
    setstate(std::ios::badbit);  // closed
}

PrivateFileStream::~PrivateFileStream() { Close(); }

bool PrivateFileStream::Open(const std::string& path, bool truncate) {
    if (buffer.fd >= 0) {
        // The file already open stays open, but insertions are dropped until the failbit is
        // cleared.
        setstate(std::ios::failbit);
        return false;
    }
    buffer.fd = OpenPrivateFile(path.c_str(), truncate);
    if (buffer.fd < 0) {
        setstate(std::ios::failbit);
        return false;
    }
    // Removes the badbit left by the constructor or Close; with it set, no insertion would reach
    // the buffer.
    clear();
    return true;
}

bool PrivateFileStream::IsOpen() const { return buffer.fd >= 0; }

void PrivateFileStream::Close() {
    if (buffer.fd < 0) {
        return;
    }
    buffer.Flush();
    close(buffer.fd);
    buffer.fd = -1;
    setstate(std::ios::badbit);
}

// After Close fd is -1, so the descriptor is not closed twice.
PrivateFileStream::Buffer::~Buffer() {
    if (fd >= 0) {
        Flush();
        close(fd);
    }
}

bool PrivateFileStream::Buffer::Start() {
    if (fd < 0) {
        return false;
    }
    // The put area is set up on the first write; until then pbase() is null and Flush has nothing
    // to write.
    if (pbase() == nullptr) {
        setp(data, data + sizeof(data));
    }
    return true;
}

bool PrivateFileStream::Buffer::Flush() {
    if (fd < 0 || pbase() == nullptr) {
        return fd >= 0;
    }
    const bool ok = WriteAll(fd, pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // The buffer is emptied even when the write failed: those bytes are not tried again.
    setp(data, data + sizeof(data));
    return ok;
}

PrivateFileStream::Buffer::int_type PrivateFileStream::Buffer::overflow(int_type c) {
    if (!Start() || !Flush()) {
        return traits_type::eof();
    }
    // Flush has just left all 4096 bytes free, so the character always fits.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize PrivateFileStream::Buffer::xsputn(const char* s, std::streamsize n) {
    if (!Start()) {
        return 0;
    }
    // With 4000 bytes waiting, room is 96: a text of 96 is copied, while one of 97 first flushes
    // the 4000 and then goes straight to the file, which keeps the order.
    const std::streamsize room = epptr() - pptr();
    if (n <= room) {
        std::memcpy(pptr(), s, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    if (!Flush() || !WriteAll(fd, s, static_cast<std::size_t>(n))) {
        return 0;
    }
    return n;
}

int PrivateFileStream::Buffer::sync() { return Flush() ? 0 : -1; }

}  // namespace platform
