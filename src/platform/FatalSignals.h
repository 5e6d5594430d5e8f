#pragma once
// Routing of the fatal signals (invalid memory access, bus error, illegal
// instruction, arithmetic error, abort, bad system call) to one handler of the
// program's own, of the requests to stop to another, and the immediate exit.

#include <csignal>

namespace platform {

// Called on the failing thread, on an alternate stack for the thread that
// installed it (so a stack overflow there is handled too). It must not return.
// A signal raised inside it enters it again (no signal is blocked), so it can
// detect re-entry.
using FatalSignalHandler = void (*)(int signal, const siginfo_t* info);

// Installs handler for every fatal signal. Returns false when a signal could
// not be routed. Call once at start-up, before other threads start.
bool InstallFatalSignalHandler(FatalSignalHandler handler);

// Routes the requests to stop (Ctrl-C, a termination request, a hang-up of
// the terminal) to handler, which runs inside a signal handler: it may only
// set a lock-free atomic flag. System calls the signal interrupts are
// restarted. Returns false when a request could not be routed.
bool InstallStopRequestHandler(void (*handler)(int signal));

// Ends the process at once with code: no exit handlers, no stream flushing.
// Safe inside a signal handler, for a process whose state is unknown.
[[noreturn]] void ExitImmediately(int code);

}  // namespace platform
