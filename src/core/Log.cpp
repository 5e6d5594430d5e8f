#include "core/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/StringUtils.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Executable.h"
#include "platform/RotatingLogFile.h"
#include "platform/TempFile.h"
#include "platform/TempFolder.h"

namespace {

constexpr std::size_t kTraceBufferSize = 1024;

platform::RotatingLogStream& LogFile() {
    // Never destroyed: exit handlers and static destructors may still log.
    // Unbuffered, so there is nothing to flush at exit.
    static auto* stream = new platform::RotatingLogStream(kLogFileMaxBytes, kLogFilesKept);
    return *stream;
}

// Taken from the environment at start; tests set it.
std::atomic<bool> itemTrace{platform::ItemTraceAskedFor()};

TraceBudget& RunTraceBudget() {
    // Never destroyed: threads may still trace while the process exits.
    static auto* budget = new TraceBudget(kDebugTraceMaxBytes);
    return *budget;
}

// Writes one piece of the debug trace within the run's budget.
void TraceOutput(const char* text) {
    const std::size_t length = std::strlen(text);
    if (ItemTraceEnabled()) {
        platform::DebugOutput(text, length);
        return;
    }
    bool lastTaken = false;
    if (!RunTraceBudget().Take(length, lastTaken)) {
        return;
    }
    platform::DebugOutput(text, length);
    if (lastTaken) {
        platform::DebugOutput("\nThe debug trace stops here: its limit for one run is reached (");
        platform::DebugOutput(platform::kItemTraceVariable);
        platform::DebugOutput("=1 writes all of it).\n");
    }
}

void TraceV(const char* format, va_list args) {
    char buffer[kTraceBufferSize];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    TraceOutput(buffer);
}

// Set once the first timed trace has fixed the start time.
std::atomic<bool> traceStarted{false};

// Microseconds on the monotonic clock at the first timed trace.
uint64_t TraceStartUs() {
    static const uint64_t start = [] {  // thread-safe one-time initialisation
        const uint64_t now = platform::MonotonicUs();
        traceStarted = true;
        return now;
    }();
    return start;
}

}  // namespace

std::string TempPath(const std::string& name) { return platform::TempFolder() + name; }

std::string LogPath(const std::string& name) {
    return TempPath(std::string(platform::kLogFolderName) + "/" + name);
}

std::string LogFilePath() { return LogPath("ZuRirovo.txt"); }

std::string TempFileName(const std::string& prefix) {
    if (!platform::PrepareTempFolders()) {
        return "";
    }
    return platform::CreateTempFile(platform::TempFolder(), prefix);
}

std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = platform::LocalTime(now);
    char text[80];
    const std::size_t length = std::strftime(text, sizeof(text), "%y-%m-%d.%X", &local);
    return std::string(text, length);
}

std::ostream& LogStream() { return LogFile(); }

Logger* Logger::Instance() {
    static Logger* instance = [] {
        auto* logger = new Logger();
        platform::RotatingLogStream& file = LogFile();
        // A missing folder would silently lose the log: create it.
        if (!file.IsOpen() && platform::PrepareTempFolders()) {
            file.Open(LogFilePath());
        }
        return logger;
    }();
    return instance;
}

void Logger::Log(const std::string& text) {
    // The stream reaches the file after every insertion: one insertion keeps
    // a line to one write.
    std::string line = TimeStamp();
    line.reserve(line.size() + text.size() + 3);
    line += ":\t";
    line += text;
    line += '\n';
    LogStream().write(line.data(), static_cast<std::streamsize>(line.size()));
}

void Logger::Logf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = StringPrintfV(format, args);
    va_end(args);
    Log(text);
}

bool TraceBudget::Take(std::size_t length, bool& lastTaken) {
    const std::uint64_t before = spent.fetch_add(length);
    lastTaken = before < maxBytes && before + length >= maxBytes;
    return before < maxBytes;
}

bool ItemTraceEnabled() { return itemTrace.load(std::memory_order_relaxed); }

void SetItemTrace(bool on) { itemTrace.store(on); }

void DebugTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceV(format, args);
    va_end(args);
}

void ItemTrace(const char* format, ...) {
    if (!ItemTraceEnabled()) {
        return;
    }
    va_list args;
    va_start(args, format);
    TraceV(format, args);
    va_end(args);
}

void DebugTraceTimed(const char* format, ...) {
    char buffer[kTraceBufferSize];
    const uint64_t start = TraceStartUs();
    std::snprintf(buffer, sizeof(buffer), "%ld:", static_cast<long>((platform::MonotonicUs() - start) / 1000));
    TraceOutput(buffer);
    va_list args;
    va_start(args, format);
    TraceV(format, args);
    va_end(args);
}

int64_t TraceElapsedMs() {
    // Asking must not fix the start: the first timed trace still shows 0.
    if (!traceStarted) {
        return 0;
    }
    const uint64_t start = TraceStartUs();
    return static_cast<int64_t>((platform::MonotonicUs() - start) / 1000);
}

std::string ExecutablePath(const std::string& name) {
    std::string file = platform::ExecutableFile();
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) {
        return name;
    }
    return file.substr(0, slash + 1) + name;
}
