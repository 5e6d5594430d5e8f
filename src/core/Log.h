#pragma once
// The application log, debug traces and the file names of the program's
// working area (the private temporary folder of the platform layer, with its
// "Logs" sub-folder).
//
// Thread rule: DebugTrace, DebugTraceTimed and TraceElapsedMs may be called
// from any thread. The log (Logger, LogStream) may be written from any
// thread: each insertion goes to the file whole, under the file's lock (a
// program read beside the window logs its rebuild).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

// Folder + name, for example TempPath("wizard.nc"); TempPath("") is the folder
// itself with its closing '/'.
std::string TempPath(const std::string& name);
// TempPath("Logs/" + name).
std::string LogPath(const std::string& name);
// The application log file: LogPath("ZuRirovo.txt").
std::string LogFilePath();

// A new empty file in the temporary folder named by the first three
// characters of prefix, six random characters and ".tmp"; the folder is
// created first when missing. Empty when no file could be created.
std::string TempFileName(const std::string& prefix);

// Local time now as "%y-%m-%d.%X", for example "26-12-12.14:05:09".
std::string TimeStamp();

// The application log's cap: past it the log moves to "ZuRirovo.txt.1" (the
// older ones shift, the oldest of the kept ones goes) and a new one begins;
// the previous run's log is kept the same way.
inline constexpr std::uint64_t kLogFileMaxBytes = std::uint64_t{4} << 20;
inline constexpr int kLogFilesKept = 3;

// The application log stream. Closed until the first Logger::Instance; while
// it is closed (or when the log file could not be opened) everything written
// to it is dropped. Every write reaches the file at once, so a crash loses
// nothing written before it. Each insertion costs one write, so a line built
// first and inserted once (as Logger::Log does) costs one.
std::ostream& LogStream();

// Opens the log once per run.
class Logger {
public:
    // On the first call creates the temporary and log folders when missing
    // and begins a new log file, the previous run's becoming the first older
    // file; later calls
    // return the same instance. Never fails: an unopenable log stays closed.
    static Logger* Instance();

    // Writes TimeStamp() + ":\t" + text + "\n".
    void Log(const std::string& text);
    // The printf-style twin of Log.
    void Logf(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    Logger() = default;
};

// The debug trace goes to standard error, which a desktop start keeps in a
// session log that nothing trims: in one run it writes at most this much
// (then one line saying it stopped), unless the item trace was asked for.
inline constexpr std::uint64_t kDebugTraceMaxBytes = std::uint64_t{1} << 20;

// A process-wide cap on bytes written; any thread.
class TraceBudget {
public:
    explicit TraceBudget(std::uint64_t maxBytes) : maxBytes(maxBytes) {}
    // Takes length bytes: true when they may be written. The call that spends
    // the budget gets true and sets lastTaken; later calls get false.
    bool Take(std::size_t length, bool& lastTaken);

private:
    const std::uint64_t maxBytes;
    std::atomic<std::uint64_t> spent{0};
};

// The per-item trace: a line per segment filed, profile drawn, program line
// reached or message sent. A large program makes millions of such lines, so
// they are written only when asked for: the environment variable
// platform::kItemTraceVariable at start, or SetItemTrace. Asking for them
// also lifts the debug trace's cap. Any thread.
bool ItemTraceEnabled();
void SetItemTrace(bool on);

// Formats into a 1024-byte buffer (longer text is cut to 1023 characters) and
// sends the text to the debugger output, within the run's kDebugTraceMaxBytes.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// DebugTrace, for a per-item line: nothing unless ItemTraceEnabled().
void ItemTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As DebugTrace, preceded by a separate output of "<ms>:", the milliseconds
// since the first timed trace of the run (so the first one shows 0:).
void DebugTraceTimed(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The milliseconds since the first timed trace of the run (0 before it).
int64_t TraceElapsedMs();

// The folder of the running executable + '/' + name; name alone when the
// executable cannot be found.
std::string ExecutablePath(const std::string& name);
