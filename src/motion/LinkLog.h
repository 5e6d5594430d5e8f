#pragma once
// The link's clocks and its text log "ZuInterface.log".
//
// The clock starts at its first reading and never goes back; both clocks and
// the log's line stamps count from that one instant.
//
// The log is process-wide (one per run, in the Logs folder of the program's
// temporary folder). Each line is "> <ms>: " and the writer's text, which
// carries its own line end; a line is formatted whole and written under the
// log's lock, so lines of several threads never mix. Lines are buffered, not
// flushed one by one: Close writes what is buffered.
//
// Thread rule: any thread. The file is closed by Close or at exit.

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/PrivateFile.h"

// Milliseconds and microseconds since the link clock started.
int64_t ElapsedMilliseconds();
int64_t ElapsedMicroseconds();

class LinkLog {
public:
    // The file name in the log folder.
    static constexpr const char* kFileName = "ZuInterface.log";

    static LinkLog& Instance();

    // Opens LogPath("ZuInterface.log") as a new empty file, never through a
    // symbolic link; an open log is closed first. False when it cannot be
    // opened (the log then stays closed).
    [[nodiscard]] bool Open();
    void Close();
    bool IsOpen() const;

    // printf-style line text behind the time stamp; nothing while closed.
    void Write(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Writes what is buffered to the file.
    void Flush();

private:
    LinkLog() = default;

    // Held while the stream is opened, closed, written or flushed.
    mutable std::mutex lock;
    platform::PrivateFileStream stream;
};
