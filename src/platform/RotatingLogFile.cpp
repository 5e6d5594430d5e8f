#include "platform/RotatingLogFile.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PrivateFile.h"

namespace platform {

RotatingLogFile::RotatingLogFile(std::uint64_t maxBytes, int kept) : maxBytes(maxBytes), kept(kept) {}

RotatingLogFile::~RotatingLogFile() { Close(); }

std::string RotatingLogFile::OlderFile(const std::string& path, int n) { return path + "." + std::to_string(n); }

bool RotatingLogFile::Open(const std::string& newPath) {
    Close();
    path = newPath;
    // The previous run's log is kept as the first older file: the end of a
    // run that crashed or lost the board is what is looked for after it.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        Rotate();
    }
    fd = OpenPrivateFile(path.c_str(), true);
    size = 0;
    atLineStart = true;
    return fd >= 0;
}

void RotatingLogFile::Close() {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

void RotatingLogFile::Rotate() {
    const bool wasOpen = fd >= 0;
    Close();
    if (kept <= 0) {
        (void)unlink(path.c_str());
    } else {
        // rename replaces the target: the oldest kept file goes first.
        for (int n = kept - 1; n >= 1; --n) {
            (void)rename(OlderFile(path, n).c_str(), OlderFile(path, n + 1).c_str());
        }
        (void)rename(path.c_str(), OlderFile(path, 1).c_str());
    }
    if (wasOpen) {
        fd = OpenPrivateFile(path.c_str(), true);
        size = 0;
    }
}

void RotatingLogFile::Write(const char* text, std::size_t length) {
    if (fd < 0 || length == 0) {
        return;
    }
    // A text without line ends could grow one file for ever: past twice the
    // cap it is cut between two files after all.
    if (size > 0 && ((atLineStart && size + length > maxBytes) || size >= 2 * maxBytes)) {
        Rotate();
        if (fd < 0) {
            return;
        }
    }
    if (WriteAll(fd, text, length)) {
        size += length;
    }
    atLineStart = text[length - 1] == '\n';
}

RotatingLogStream::RotatingLogStream(std::uint64_t maxBytes, int kept) : std::ostream(nullptr), buffer(maxBytes, kept) {
    rdbuf(&buffer);
    setstate(std::ios::badbit);  // closed
}

RotatingLogStream::~RotatingLogStream() { Close(); }

bool RotatingLogStream::Open(const std::string& path) {
    if (!buffer.file.Open(path)) {
        setstate(std::ios::failbit);
        return false;
    }
    clear();
    return true;
}

void RotatingLogStream::Close() {
    buffer.file.Close();
    setstate(std::ios::badbit);
}

RotatingLogStream::Buffer::int_type RotatingLogStream::Buffer::overflow(int_type c) {
    if (!file.IsOpen()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        const char ch = traits_type::to_char_type(c);
        file.Write(&ch, 1);
    }
    return traits_type::not_eof(c);
}

std::streamsize RotatingLogStream::Buffer::xsputn(const char* s, std::streamsize n) {
    if (!file.IsOpen()) {
        return 0;
    }
    file.Write(s, static_cast<std::size_t>(n));
    return n;
}

}  // namespace platform
