#include "core/CrashHandler.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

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
    if (failing.exchange(true)) {
        platform::ExitImmediately(-1);
    }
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
    if (!failing.load()) {
        // Outside a signal handler: the folder and the time zone may have
        // changed since installation, or nothing was installed.
        CaptureTempFolder();
        platform::CaptureUtcOffset();
    }
    platform::CrashInfo crash;
    crash.reason = message;
    HandleFailure(message != nullptr ? message : "", crash);
    std::exit(-1);
}
