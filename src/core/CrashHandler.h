#pragma once
// Last-resort end of the program. When it meets an error it cannot recover
// from (an exception that reaches the application main, a fatal signal,
// std::terminate), the program writes a crash dump into its temporary folder,
// named after the local time ("20200514134510.dmp"), tells the operator on
// standard error and ends with exit code -1.
//
// Thread rule: any thread may fail; the first failure wins, and a failure
// while the first is being handled ends the process at once with -1.

// Routes the fatal signals and std::terminate to the crash handling. The
// program entry calls it before anything else, on the main thread.
void InstallCrashHandlers();

// Writes the dump, prints "VE-ZAV: " + message + " Arquivo de dump producido."
// (or, when the dump could not be written, " Arquivo de dump não produzido.")
// and exits with -1, running the exit handlers.
[[noreturn]] void FatalError(const char* message);
