/*
 * Stamps and formats each line on the calling thread, gathers lines in memory and hands them to
 * the file in batches. One mutex covers the file, the text and the line ends; FlushLocked expects
 * it held and empties text and ends together.
 */
#include "motion/LinkLog.h"

#include <atomic>
#include <cstdio>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "platform/Clock.h"

namespace {

// The clock's start in microseconds of the monotonic clock, set once.
uint64_t ClockStartUs() {
    static const uint64_t start = platform::MonotonicUs();
    return start;
}

}  // namespace

int64_t ElapsedMicroseconds() {
    // Read before the clock below: on the very first call the start would otherwise be the later
    // reading, and the unsigned difference would wrap.
    const uint64_t start = ClockStartUs();
    return static_cast<int64_t>(platform::MonotonicUs() - start);
}

int64_t ElapsedMilliseconds() { return ElapsedMicroseconds() / 1000; }

LinkLog& LinkLog::Instance() {
    static LinkLog log;
    return log;
}

LinkLog::~LinkLog() { Close(); }

bool LinkLog::Open() {
    const std::string path = LogPath(kFileName);
    std::lock_guard<std::mutex> guard(lock);
    // Lines still buffered go out before the file is replaced.
    FlushLocked();
    return file.Open(path);
}

void LinkLog::Close() {
    std::lock_guard<std::mutex> guard(lock);
    FlushLocked();
    file.Close();
}

bool LinkLog::IsOpen() const {
    std::lock_guard<std::mutex> guard(lock);
    return file.IsOpen();
}

void LinkLog::Write(const char* format, va_list args) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!file.IsOpen()) {
            return;
        }
    }
    // Formatted outside the lock, added as one piece under it.
    const int64_t now = ElapsedMilliseconds();
    std::string line = StringPrintf("> %d: ", static_cast<int>(now));
    line += StringPrintfV(format, args);
    std::lock_guard<std::mutex> guard(lock);
    // Checked again, since Close may have run during the formatting.
    if (!file.IsOpen()) {
        return;
    }
    if (buffered.empty()) {
        bufferedSinceMs = now;
    }
    buffered += line;
    // Offsets into the whole buffer: lines of 20 and 30 bytes give ends 20 and 50.
    lineEnds.push_back(buffered.size());
    if (buffered.size() >= kBufferBytes || now - bufferedSinceMs >= kFlushPeriodMs) {
        FlushLocked();
    }
}

void LinkLog::Flush() {
    std::lock_guard<std::mutex> guard(lock);
    FlushLocked();
}

void LinkLog::FlushLocked() {
    if (!buffered.empty()) {
        file.WritePieces(buffered.data(), lineEnds.data(), lineEnds.size());
    }
    // Emptied whatever became of the write, so the buffer cannot pile up.
    buffered.clear();
    lineEnds.clear();
}
