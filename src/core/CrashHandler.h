#pragma once
// Last-resort end of the program. When it meets an error it cannot recover
// from (an exception that reaches the application main, a fatal signal,
// std::terminate), the program writes a crash dump into its temporary folder,
// named after the local time ("20200514134510.dmp"), tells the operator on
// standard error and ends with exit code -1.
//
// Before anything else, a crash stops the board: it sends the datagrams the
// link prepared for it (CrashDatagrams), so that a program that ends in the
// middle of a cut does not leave the board cutting on.
//
// Thread rule: any thread may fail; the first failure wins, and a failure
// while the first is being handled ends the process at once with -1.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/UdpSocket.h"

// Routes the fatal signals and std::terminate to the crash handling. The
// program entry calls it before anything else, on the main thread.
void InstallCrashHandlers();

// Stops the board, writes the dump, prints "VE-ZAV: " + message + " Arquivo de dump producido."
// (or, when the dump could not be written, " Arquivo de dump não produzido.")
// and exits with -1, running the exit handlers.
[[noreturn]] void FatalError(const char* message);

// What a crash tells the board. The link builds it while the program runs
// (it alone knows the board, its command words and the numbers it expects
// next) and publishes it whenever those change; the crash path only sends the
// bytes, from a socket of its own, and never waits for an answer.
//
// The datagrams go in rounds of perRound, in order. Between two rounds the
// crash path waits until no datagram of the program's own is on its way
// (BoardSendPass; at most 100 ms) and 20 ms more: a command that another
// thread sent as the crash began reaches the board before the next round,
// which undoes it. Each round must therefore carry numbers of its own: a
// board takes a datagram whose numbers it has already seen for a resend and
// does not carry it out again.
struct CrashDatagrams {
    static constexpr std::size_t kMaxCount = 9;
    static constexpr std::size_t kMaxSize = 64;
    struct Datagram {
        std::size_t size = 0;
        std::array<uint8_t, kMaxSize> bytes{};
    };
    platform::UdpAddress to;
    std::size_t count = 0;     // 0: nothing to send
    std::size_t perRound = 1;
    std::array<Datagram, kMaxCount> datagrams{};
};

// Replaces what a crash sends (count 0: nothing). Any thread, at any rate:
// the crash path takes no lock and reads only a record published whole.
// Opens the crash path's socket at the first call.
void PublishCrashDatagrams(const CrashDatagrams& datagrams);

// The record published last, read as the crash path reads it; false when
// none was published. Safe inside a signal handler.
bool ReadCrashDatagrams(CrashDatagrams* out);

// Brackets each datagram the program itself sends the board. From the moment
// a failure begins to be handled none may go any more (Allowed is false):
// nothing of a run still queued reaches the board after the crash's stop.
class BoardSendPass {
public:
    BoardSendPass();
    ~BoardSendPass();
    BoardSendPass(const BoardSendPass&) = delete;
    BoardSendPass& operator=(const BoardSendPass&) = delete;
    bool Allowed() const { return allowed; }

private:
    bool allowed;
};
