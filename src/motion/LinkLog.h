#pragma once
// The link's clocks and its text log "ZuInterface.log".
//
// The clock starts at its first reading and never goes back; both clocks and
// the log's line stamps count from that one instant.
//
// The log is process-wide (one per run, in the Logs folder of the program's
// temporary folder). Each line is "> <ms>: " and the writer's text, which
// carries its own line end; a line is formatted whole and added to the buffer
// at once under the log's lock, so lines of several threads never mix.
// Logging a command never waits for the disk: the lines are written in one
// piece when the buffer is full, when its oldest line is kFlushPeriodMs old,
// and at Flush (the poll thread's every turn, so a stop, a fault and a
// program's end reach the file within a turn) and Close. A crash or a kill
// loses at most the last moment of lines; the last lines before a link loss
// are the ones looked for, and the poll that sees the loss flushes them. The
// log grows about 1 MB a minute on a running link: it is capped, and older
// files are kept (RotatingLogFile).
//
// Thread rule: any thread. The file is flushed and closed by Close or at
// exit.

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/RotatingLogFile.h"

// Milliseconds and microseconds since the link clock started.
int64_t ElapsedMilliseconds();
int64_t ElapsedMicroseconds();

class LinkLog {
public:
    // The file name in the log folder.
    static constexpr const char* kFileName = "ZuInterface.log";
    // The cap of one file and the number of older files kept.
    static constexpr std::uint64_t kMaxBytes = std::uint64_t{16} << 20;
    static constexpr int kFilesKept = 3;
    // The longest a line waits in the buffer while lines keep coming, and the
    // most the buffer holds before it is written.
    static constexpr std::int64_t kFlushPeriodMs = 200;
    static constexpr std::size_t kBufferBytes = 64 * 1024;

    static LinkLog& Instance();

    // Opens LogPath("ZuInterface.log") as a new empty file, never through a
    // symbolic link; an open log is closed first, and a file with lines in it
    // becomes the first older file. False when it cannot be opened (the log
    // then stays closed).
    [[nodiscard]] bool Open();
    void Close();
    bool IsOpen() const;

    // printf-style line text behind the time stamp; nothing while closed.
    void Write(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Writes the buffered lines to the file.
    void Flush();

private:
    LinkLog() = default;
    ~LinkLog();
    void FlushLocked();

    // Held while the stream is opened, closed, written or flushed.
    mutable std::mutex lock;
    platform::RotatingLogFile file{kMaxBytes, kFilesKept};
    // The lines not yet written, the end of each in it, and when the first of
    // them was added.
    std::string buffered;
    std::vector<std::size_t> lineEnds;
    std::int64_t bufferedSinceMs = 0;
};
