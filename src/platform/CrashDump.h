#pragma once
// The crash dump: a readable text file written when the program meets an
// error it cannot recover from. It holds the reason, the signal (number, name,
// code, faulting address), the process and thread ids, the backtrace of the
// failing thread, the list of the process's threads with their names, and the
// memory map (so backtrace addresses can be resolved offline).
//
// Everything here is safe inside a signal handler: no allocation, no locks,
// only system calls on fixed buffers.

#include <cstddef>
#include <ctime>

namespace platform {

struct CrashInfo {
    const char* reason = nullptr;  // the message shown to the operator
    const char* detail = nullptr;  // more text for the dump only (an exception's text), or null
    int signal = 0;                // 0 when not ended by a signal
    int signalCode = 0;            // si_code of the signal
    const void* address = nullptr; // faulting address of the signal
};

// Reads the process's offset from UTC now, for LocalTimeStamp. Not safe in a
// signal handler; call it at start-up (and again whenever convenient).
void CaptureUtcOffset();

// Writes the local time of t as "YYYYMMDDhhmmss" and a NUL into out, using
// the offset captured last.
void LocalTimeStamp(std::time_t t, char (&out)[15]);

// Prepares the backtrace facility (it loads a library on its first use, which
// must not happen inside a signal handler). Call once at start-up.
void PrepareBacktrace();

// Creates (or replaces) the dump file at path, without following a link, and
// writes the dump into it. True only when the file was created and every part
// of the dump was written.
[[nodiscard]] bool WriteCrashDump(const char* path, const CrashInfo& info);

// Appends text to a fixed buffer of size bytes holding a NUL-terminated text,
// cutting what does not fit. Returns buffer.
char* AppendText(char* buffer, std::size_t size, const char* text);

}  // namespace platform
