#include "platform/FatalSignals.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};

std::atomic<FatalSignalHandler> installed{nullptr};

// The installing thread's alternate signal stack; large enough for the dump
// writer's buffers and the backtrace.
alignas(16) uint8_t alternateStack[256 * 1024];

void Dispatch(int signal, siginfo_t* info, void*) {
    if (FatalSignalHandler handler = installed.load()) {
        handler(signal, info);
    }
    // Without a handler (or if it returned) the signal takes its default course.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

bool InstallFatalSignalHandler(FatalSignalHandler handler) {
    installed = handler;
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    bool ok = sigaltstack(&stack, nullptr) == 0;
    struct sigaction action {};
    action.sa_sigaction = Dispatch;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) {
        ok = sigaction(signal, &action, nullptr) == 0 && ok;
    }
    return ok;
}

bool InstallStopRequestHandler(void (*handler)(int signal)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    const bool interrupt = sigaction(SIGINT, &action, nullptr) == 0;
    const bool terminate = sigaction(SIGTERM, &action, nullptr) == 0;
    const bool hangUp = sigaction(SIGHUP, &action, nullptr) == 0;
    return interrupt && terminate && hangUp;
}

void ExitImmediately(int code) { _exit(code); }

}  // namespace platform
