/*
 * Builds the dump straight onto a file descriptor: WriteCrashDump opens the file and passes each
 * section through a DumpWriter, which remembers whether a write failed while the later sections
 * are still attempted. The thread list and the memory map are read from /proc. Two steps belong
 * before a crash: PrepareBacktrace, and CaptureUtcOffset, whose result LocalTimeStamp later reads
 * from an atomic instead of asking the C library for local time.
 */
#include "platform/CrashDump.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "platform/PrivateFile.h"

namespace platform {
namespace {

// Seconds east of UTC; until CaptureUtcOffset has run it is 0 and time stamps come out in UTC.
std::atomic<long> utcOffsetSeconds{0};

constexpr int kMaxFrames = 128;

// Writes decimal or hexadecimal numbers without the C library's formatting.
char* FormatUnsigned(uint64_t value, unsigned base, char* end) {
    *--end = '\0';
    // Digits appear lowest first, so they are stored backwards from the buffer's end. The test
    // comes last so that 0 still yields one digit.
    do {
        *--end = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    return end;
}

class DumpWriter {
public:
    explicit DumpWriter(int fd) : fd(fd) {}

    void Text(const char* text) {
        if (text != nullptr) {
            // WriteAll stands before the &&, so it runs even after an earlier failure, and ok
            // never turns true again.
            ok = WriteAll(fd, text, std::strlen(text)) && ok;
        }
    }
    void Number(int64_t value) {
        // The longest magnitude, 9223372036854775808, has 19 digits and fits with its NUL.
        char digits[24];
        if (value < 0) {
            Text("-");
            // Adding 1 before negating keeps the smallest int64_t from overflowing; -5 becomes 4,
            // then 5.
            Text(FormatUnsigned(static_cast<uint64_t>(-(value + 1)) + 1, 10, digits + sizeof(digits)));
        } else {
            Text(FormatUnsigned(static_cast<uint64_t>(value), 10, digits + sizeof(digits)));
        }
    }
    void Hex(uint64_t value) {
        char digits[20];
        Text("0x");
        Text(FormatUnsigned(value, 16, digits + sizeof(digits)));
    }
    // Copies a whole file (such as /proc/self/maps); a missing one is noted.
    void File(const char* path) {
        const int in = open(path, O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            Text("(not available)\n");
            return;
        }
        char buffer[4096];
        ssize_t n;
        while ((n = read(in, buffer, sizeof(buffer))) > 0) {
            ok = WriteAll(fd, buffer, static_cast<std::size_t>(n)) && ok;
        }
        close(in);
    }

    // Borrowed: WriteCrashDump opens and closes it.
    int fd;
    bool ok = true;
};

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV (invalid memory access)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGFPE: return "SIGFPE (arithmetic error)";
        case SIGABRT: return "SIGABRT (abort)";
        case SIGSYS: return "SIGSYS (bad system call)";
        case SIGTRAP: return "SIGTRAP (trap)";
        default: return "(other signal)";
    }
}

// The threads of this process: their ids and names from /proc.
void WriteThreads(DumpWriter& out) {
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        out.Text("(not available)\n");
        return;
    }
    // Aligned because the kernel's records are read in place as dirent64, which holds 64-bit
    // fields.
    alignas(8) char entries[4096];
    long n;
    while ((n = syscall(SYS_getdents64, dir, entries, sizeof(entries))) > 0) {
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            // Records vary in length. The step is taken before the continue below, or a skipped
            // entry would be read again forever.
            at += entry->d_reclen;
            // Passes over "." and "..", since thread entries are named by number.
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
                continue;
            }
            char path[64] = "/proc/self/task/";
            AppendText(path, sizeof(path), entry->d_name);
            AppendText(path, sizeof(path), "/comm");
            out.Text(entry->d_name);
            out.Text(" ");
            out.File(path);  // the name ends with a line break
        }
    }
    close(dir);
}

}  // namespace

char* AppendText(char* buffer, std::size_t size, const char* text) {
    std::size_t length = std::strlen(buffer);
    // The + 1 keeps room for the closing NUL: a buffer of 8 takes at most 7 characters.
    while (text != nullptr && *text != '\0' && length + 1 < size) {
        buffer[length++] = *text++;
    }
    buffer[length] = '\0';
    return buffer;
}

void CaptureUtcOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The offset includes daylight saving as it stands now, so a later change shows only after
    // another capture.
    utcOffsetSeconds = local.tm_gmtoff;
}

void LocalTimeStamp(std::time_t t, char (&out)[15]) {
    const int64_t seconds = static_cast<int64_t>(t) + utcOffsetSeconds.load();
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need correcting: -1 second gives day 0,
    // rest -1, which becomes day -1, rest 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const int64_t z = days + 719468;
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
    // days. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1,
    // month 1 and year 369 + 1600 + 1 = 1970. The subtraction for negative z makes the division
    // round down.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const int64_t fields[] = {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    int at = 0;
    for (int f = 0; f < 6; ++f) {
        int64_t v = fields[f];
        // Fills each field from its last digit, so short values get leading zeros: month 3 becomes
        // "03".
        for (int d = widths[f] - 1; d >= 0; --d) {
            out[at + d] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        at += widths[f];
    }
    out[14] = '\0';
}

void PrepareBacktrace() {
    void* frames[2];
    (void)backtrace(frames, 2);
}

bool WriteCrashDump(const char* path, const CrashInfo& info) {
    const int fd = OpenPrivateFile(path, true);
    if (fd < 0) {
        return false;
    }
    DumpWriter out(fd);
    out.Text("ZuRirovo crash dump\n\nReason: ");
    out.Text(info.reason != nullptr ? info.reason : "(none)");
    out.Text("\n");
    if (info.detail != nullptr) {
        out.Text("Detail: ");
        out.Text(info.detail);
        out.Text("\n");
    }
    out.Text("Signal: ");
    if (info.signal != 0) {
        out.Number(info.signal);
        out.Text(" ");
        out.Text(SignalName(info.signal));
        out.Text(", code ");
        out.Number(info.signalCode);
        out.Text(", address ");
        out.Hex(reinterpret_cast<uintptr_t>(info.address));
        out.Text("\n");
    } else {
        out.Text("none\n");
    }
    out.Text("Process: ");
    out.Number(getpid());
    out.Text("\nThread: ");
    out.Number(static_cast<int64_t>(syscall(SYS_gettid)));
    out.Text("\n\nBacktrace of the failing thread:\n");
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // Writes the symbols directly to the descriptor, where backtrace_symbols would allocate
    // memory.
    backtrace_symbols_fd(frames, count, fd);
    out.Text("\nThreads (id name):\n");
    WriteThreads(out);
    out.Text("\nMemory map:\n");
    out.File("/proc/self/maps");
    // Closed before the result is put together, so the descriptor is released whatever failed, and
    // an error reported only by close counts too.
    const bool closed = close(fd) == 0;
    return out.ok && count > 0 && closed;
}

}  // namespace platform
