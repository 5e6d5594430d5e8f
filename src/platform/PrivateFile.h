#pragma once
// Files the program creates in its working area: opened for writing without
// following a symbolic link at the last component, created with mode 0600, and
// refused unless they are regular files (a planted FIFO or device must not
// block or redirect the program).

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

namespace platform {

// Opens path for writing: truncated (or appended to, when truncate is false),
// created when missing. The descriptor, or -1 on failure. Safe in a signal
// handler.
int OpenPrivateFile(const char* path, bool truncate);

// Writes all length bytes to fd; false on a write error. Safe in a signal
// handler.
[[nodiscard]] bool WriteAll(int fd, const void* data, std::size_t length);

// Output stream on a file opened by OpenPrivateFile. Starts closed; writes to
// a closed or failed stream are dropped (the stream's failbit is set). Line
// ends are written as '\n'.
// Thread rule: one thread at a time. The file is closed (and flushed) by
// Close or the destructor.
class PrivateFileStream : public std::ostream {
public:
    PrivateFileStream();
    ~PrivateFileStream() override;
    PrivateFileStream(const PrivateFileStream&) = delete;
    PrivateFileStream& operator=(const PrivateFileStream&) = delete;

    // Opens path (see OpenPrivateFile); a failed open leaves the stream
    // failed. Opening an open stream fails.
    bool Open(const std::string& path, bool truncate);
    bool IsOpen() const;
    void Close();

private:
    class Buffer : public std::streambuf {
    public:
        ~Buffer() override;
        int fd = -1;
        bool Flush();

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;

    private:
        char data[4096];
        bool Start();
    };
    Buffer buffer;
};

}  // namespace platform
