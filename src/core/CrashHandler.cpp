#include "core/CrashHandler.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>

#include "platform/Clock.h"
#include "platform/CrashDump.h"
#include "platform/DebugOutput.h"
#include "platform/FatalSignals.h"
#include "platform/TempFolder.h"

namespace {

// The handler's text for signals and std::terminate. It does not claim a dump
// by itself: the sentence appended below says whether one was written.
constexpr const char* kUnexpectedError = "Erro inesperado.";
constexpr const char* kDumpWritten = " Arquivo de dump producido.";
constexpr const char* kDumpNotWritten = " Arquivo de dump não produzido.";
constexpr const char* kCaption = "VE-ZAV: ";

// Set by the first failure; a second one ends the process at once.
std::atomic<bool> failing{false};

// ---- The board's stop

constexpr int kSendsWaitMs = 100;  // for the program's own sends under way
constexpr int kRoundPauseMs = 20;

// The program's own datagrams to the board being sent now.
std::atomic<int> boardSends{0};

// A published record, copied in and out field by field as atomics so that a
// reader never reads what a writer changes in place. version is odd while
// the slot is written.
struct Slot {
    std::atomic<uint32_t> version{0};
    std::atomic<uint32_t> address{0};
    std::atomic<uint16_t> port{0};
    std::atomic<std::size_t> count{0};
    std::atomic<std::size_t> perRound{1};
    std::array<std::atomic<std::size_t>, CrashDatagrams::kMaxCount> sizes{};
    std::array<std::array<std::atomic<uint8_t>, CrashDatagrams::kMaxSize>, CrashDatagrams::kMaxCount> bytes{};
};

// Writers take turns on the slot not published, so a crash on any thread,
// a writer's own included, finds the published one whole.
Slot slots[2];
std::atomic<int> published{-1};
std::mutex writers;
// Set once, by the writer that opened it, and never closed (the crash path
// may run while the exit handlers do).
std::atomic<platform::UdpSocket*> crashSocket{nullptr};

// Every access is sequentially consistent: a reader that sees any byte of a
// later write also sees that write's odd version on its second look, without
// the fences ThreadSanitizer cannot follow. The cost, a few hundred stores a
// request, does not matter beside a datagram's round trip.
void WriteSlot(Slot& slot, const CrashDatagrams& d) {
    const uint32_t version = slot.version.load();
    slot.version.store(version + 1);
    slot.address.store(d.to.address);
    slot.port.store(d.to.port);
    slot.count.store(d.count);
    slot.perRound.store(d.perRound);
    for (std::size_t i = 0; i < d.count; ++i) {
        const CrashDatagrams::Datagram& datagram = d.datagrams[i];
        slot.sizes[i].store(datagram.size);
        for (std::size_t b = 0; b < datagram.size; ++b) {
            slot.bytes[i][b].store(datagram.bytes[b]);
        }
    }
    slot.version.store(version + 2);
}

// False when a writer changed the slot while it was read.
bool ReadSlot(const Slot& slot, CrashDatagrams* d) {
    const uint32_t version = slot.version.load();
    if ((version & 1u) != 0) {
        return false;
    }
    d->to.address = slot.address.load();
    d->to.port = slot.port.load();
    d->count = std::min(slot.count.load(), CrashDatagrams::kMaxCount);
    d->perRound = std::max<std::size_t>(slot.perRound.load(), 1);
    for (std::size_t i = 0; i < d->count; ++i) {
        CrashDatagrams::Datagram& datagram = d->datagrams[i];
        datagram.size = std::min(slot.sizes[i].load(), CrashDatagrams::kMaxSize);
        for (std::size_t b = 0; b < datagram.size; ++b) {
            datagram.bytes[b] = slot.bytes[i][b].load();
        }
    }
    return slot.version.load() == version;
}

void WaitForBoardSends() {
    for (int waited = 0; waited < kSendsWaitMs && boardSends.load() != 0; ++waited) {
        platform::PauseMs(1);
    }
}

// Sends the board's stop; safe inside a signal handler.
void SendCrashStop() {
    CrashDatagrams stop;
    platform::UdpSocket* socket = crashSocket.load();
    if (socket == nullptr || !ReadCrashDatagrams(&stop)) {
        return;
    }
    for (std::size_t first = 0; first < stop.count; first += stop.perRound) {
        if (first > 0) {
            WaitForBoardSends();
            platform::PauseMs(kRoundPauseMs);
        }
        for (std::size_t i = first; i < std::min(first + stop.perRound, stop.count); ++i) {
            (void)socket->SendTo(stop.datagrams[i].bytes.data(), stop.datagrams[i].size, stop.to);
        }
    }
}

// The first thing every failure does: a second failure ends the process at
// once, and the board is stopped before anything that takes time or may fail.
void BeginFailure() {
    if (failing.exchange(true)) {
        platform::ExitImmediately(-1);
    }
    SendCrashStop();
}

// The temporary folder without its closing '/', copied at installation so a
// signal handler need not read the environment or allocate.
char tempFolder[PATH_MAX];

void CaptureTempFolder() {
    std::string folder = platform::TempFolder();
    folder.pop_back();
    tempFolder[0] = '\0';
    platform::AppendText(tempFolder, sizeof(tempFolder), folder.c_str());
}

// Writes the dump and tells the operator; safe inside a signal handler.
// Returns normally so that the caller picks the way to exit.
void HandleFailure(const char* message, const platform::CrashInfo& crash) {
    char path[PATH_MAX + 32] = "";
    char stamp[15];
    platform::LocalTimeStamp(std::time(nullptr), stamp);
    platform::AppendText(path, sizeof(path), tempFolder);
    platform::AppendText(path, sizeof(path), "/");
    platform::AppendText(path, sizeof(path), stamp);
    platform::AppendText(path, sizeof(path), ".dmp");
    // A missing folder would lose the dump: create it.
    const bool written = platform::EnsurePrivateFolder(tempFolder) && platform::WriteCrashDump(path, crash);

    char text[1024] = "";
    const char* sentence = written ? kDumpWritten : kDumpNotWritten;
    platform::AppendText(text, sizeof(text), kCaption);
    // A long message (an exception's text) is cut, never the sentence about the dump.
    platform::AppendText(text, sizeof(text) - std::strlen(sentence) - 1, message);
    platform::AppendText(text, sizeof(text) - 1, sentence);
    platform::AppendText(text, sizeof(text), "\n");
    platform::DebugOutput(text);
}

void OnFatalSignal(int signal, const siginfo_t* info) {
    BeginFailure();
    platform::CrashInfo crash;
    crash.reason = kUnexpectedError;
    crash.signal = signal;
    if (info != nullptr) {
        crash.signalCode = info->si_code;
        crash.address = info->si_addr;
    }
    HandleFailure(kUnexpectedError, crash);
    // The process state is unknown: no exit handlers.
    platform::ExitImmediately(-1);
}

[[noreturn]] void OnTerminate() {
    BeginFailure();
    std::string detail = "std::terminate without an active exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            detail = std::string("uncaught exception: ") + e.what();
        } catch (...) {
            detail = "uncaught exception of a type not derived from std::exception";
        }
    }
    platform::CrashInfo crash;
    crash.reason = kUnexpectedError;
    crash.detail = detail.c_str();
    HandleFailure(kUnexpectedError, crash);
    std::exit(-1);
}

}  // namespace

void InstallCrashHandlers() {
    CaptureTempFolder();
    platform::CaptureUtcOffset();
    platform::PrepareBacktrace();
    platform::InstallFatalSignalHandler(OnFatalSignal);
    std::set_terminate(OnTerminate);
}

void FatalError(const char* message) {
    BeginFailure();
    // Outside a signal handler: the folder and the time zone may have
    // changed since installation, or nothing was installed.
    CaptureTempFolder();
    platform::CaptureUtcOffset();
    platform::CrashInfo crash;
    crash.reason = message;
    HandleFailure(message != nullptr ? message : "", crash);
    std::exit(-1);
}

void PublishCrashDatagrams(const CrashDatagrams& datagrams) {
    std::lock_guard<std::mutex> guard(writers);
    if (crashSocket.load() == nullptr) {
        // Any local address and port: the board's answers are never read.
        auto* socket = new platform::UdpSocket();
        if (socket->Bind("0.0.0.0", 0) == 0) {
            crashSocket.store(socket);
        } else {
            delete socket;
        }
    }
    const int next = published.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    WriteSlot(slots[next], datagrams);
    published.store(next, std::memory_order_release);
}

bool ReadCrashDatagrams(CrashDatagrams* out) {
    // The published slot is written again only after the next publication:
    // a few tries find one whole unless the writers never pause.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int index = published.load(std::memory_order_acquire);
        if (index < 0) {
            return false;
        }
        if (ReadSlot(slots[index], out)) {
            return true;
        }
    }
    return false;
}

BoardSendPass::BoardSendPass() {
    // Counted before the flag is read, and the crash path sets the flag
    // before it counts: either this send sees the failure or the crash path
    // sees this send.
    boardSends.fetch_add(1);
    allowed = !failing.load();
}

BoardSendPass::~BoardSendPass() { boardSends.fetch_sub(1); }
