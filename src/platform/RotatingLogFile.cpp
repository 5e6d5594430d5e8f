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

void RotatingLogFile::Write(const char* text, std::size_t length) { WritePieces(text, &length, 1); }

void RotatingLogFile::WritePieces(const char* text, const std::size_t* ends, std::size_t count) {
    if (fd < 0) {
        return;
    }
    // The pieces between two rotations go out in one write; the file is
    // rotated before the same piece as if each piece were written alone.
    std::size_t chunkStart = 0;
    std::size_t begin = 0;
    auto writeChunk = [&](std::size_t end) {
        if (end > chunkStart && WriteAll(fd, text + chunkStart, end - chunkStart)) {
            size += end - chunkStart;
        }
        chunkStart = end;
    };
    for (std::size_t i = 0; i < count; begin = ends[i], ++i) {
        const std::size_t length = ends[i] - begin;
        if (length == 0) {
            continue;
        }
        // A text without line ends could grow one file for ever: past twice
        // the cap it is cut between two files after all.
        const std::uint64_t sizeNow = size + (begin - chunkStart);
        if (sizeNow > 0 && ((atLineStart && sizeNow + length > maxBytes) || sizeNow >= 2 * maxBytes)) {
            writeChunk(begin);
            Rotate();
            if (fd < 0) {
                return;
            }
        }
        atLineStart = text[ends[i] - 1] == '\n';
    }
    writeChunk(begin);
}

RotatingLogStream::RotatingLogStream(std::uint64_t maxBytes, int kept) : std::ostream(nullptr), buffer(maxBytes, kept) {
    rdbuf(&buffer);
    setstate(std::ios::badbit);  // closed
}

RotatingLogStream::~RotatingLogStream() { Close(); }

bool RotatingLogStream::Open(const std::string& path) {
    std::lock_guard<std::mutex> hold(buffer.lock);
    if (!buffer.file.Open(path)) {
        setstate(std::ios::failbit);
        return false;
    }
    clear();
    return true;
}

bool RotatingLogStream::IsOpen() const {
    std::lock_guard<std::mutex> hold(buffer.lock);
    return buffer.file.IsOpen();
}

void RotatingLogStream::Close() {
    {
        std::lock_guard<std::mutex> hold(buffer.lock);
        buffer.file.Close();
    }
    setstate(std::ios::badbit);
}

RotatingLogStream::Buffer::int_type RotatingLogStream::Buffer::overflow(int_type c) {
    std::lock_guard<std::mutex> hold(lock);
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
    std::lock_guard<std::mutex> hold(lock);
    if (!file.IsOpen()) {
        return 0;
    }
    file.Write(s, static_cast<std::size_t>(n));
    return n;
}

}  // namespace platform
