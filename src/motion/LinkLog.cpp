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
    const uint64_t start = ClockStartUs();
    return static_cast<int64_t>(platform::MonotonicUs() - start);
}

int64_t ElapsedMilliseconds() { return ElapsedMicroseconds() / 1000; }

LinkLog& LinkLog::Instance() {
    static LinkLog log;
    return log;
}

bool LinkLog::Open() {
    const std::string path = LogPath(kFileName);
    std::lock_guard<std::mutex> guard(lock);
    return file.Open(path);
}

void LinkLog::Close() {
    std::lock_guard<std::mutex> guard(lock);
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
    // Formatted outside the lock, written as one piece under it.
    std::string line = StringPrintf("> %d: ", static_cast<int>(ElapsedMilliseconds()));
    line += StringPrintfV(format, args);
    std::lock_guard<std::mutex> guard(lock);
    file.Write(line.data(), line.size());
}

void LinkLog::Flush() {}
