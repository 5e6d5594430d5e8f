#pragma once
// A log file of bounded size. When a new line would take the file past its
// cap, the file is renamed to "<name>.1" ("<name>.1" to "<name>.2" and so on,
// the oldest of the kept files dropped) and a new file begun, so a log kept
// through a whole shift never fills the disk: at most (kept + 1) x cap bytes.
// Every write reaches the file at once with one write(2): a crash or a kill
// of the process loses no line written before it.
//
// Failure rule: an open that fails leaves the log closed and says so; write
// errors are dropped (a log has nowhere to report them).
// Thread rule: one thread at a time; the owner locks.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace platform {

class RotatingLogFile {
public:
    // maxBytes: the cap of one file; kept: the number of older files kept.
    RotatingLogFile(std::uint64_t maxBytes, int kept);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Begins a new empty file at path (created private, never through a
    // symbolic link); a previous file with something in it becomes the first
    // older file. An open log is closed first. False when it cannot be opened.
    [[nodiscard]] bool Open(const std::string& path);
    bool IsOpen() const { return fd >= 0; }
    void Close();

    // Writes length bytes: whole lines, or a piece of one. A write that
    // begins a line rotates the file first when the file would pass its cap;
    // a line is never split between two files.
    void Write(const char* text, std::size_t length);
    // Writes count pieces of text, piece i ending at ends[i] (ascending), as
    // few writes as the rotations allow; the files get the same bytes as
    // from one Write per piece.
    void WritePieces(const char* text, const std::size_t* ends, std::size_t count);

    // The name of the n-th older file of path ("path.n").
    static std::string OlderFile(const std::string& path, int n);

private:
    void Rotate();

    std::uint64_t maxBytes;
    int kept;
    std::string path;
    int fd = -1;
    std::uint64_t size = 0;  // bytes in the current file
    bool atLineStart = true;
};

// Output stream on a RotatingLogFile: nothing is buffered, each insertion is
// one write.
// Thread rule: any thread may insert: each insertion reaches the file under
// the stream's own lock, whole (insertions of two threads may alternate
// within a line). Open and Close take the lock too.
class RotatingLogStream : public std::ostream {
public:
    RotatingLogStream(std::uint64_t maxBytes, int kept);
    ~RotatingLogStream() override;

    // As RotatingLogFile::Open; a failed open leaves the stream failed.
    bool Open(const std::string& path);
    bool IsOpen() const;
    void Close();

private:
    class Buffer : public std::streambuf {
    public:
        Buffer(std::uint64_t maxBytes, int kept) : file(maxBytes, kept) {}
        RotatingLogFile file;
        mutable std::mutex lock;  // held around every use of file

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
    };
    Buffer buffer;
};

}  // namespace platform
