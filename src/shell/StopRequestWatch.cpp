/*
 * Polls the signal flag on its own thread and calls stop if the request stays untaken for the
 * grace time. Each look checks taken again, so the frame loop can still call the stop off during
 * the grace time.
 */
#include "shell/StopRequestWatch.h"

#include <utility>

// The thread member is declared last, so Run starts only after the other members are initialised.
StopRequestWatch::StopRequestWatch(const std::atomic<int>& signal, const std::atomic<bool>& taken,
                                   std::chrono::milliseconds grace, std::function<void(int)> stop)
    : signal(signal), taken(taken), grace(grace), stop(std::move(stop)), thread([this] { Run(); }) {}

StopRequestWatch::~StopRequestWatch() {
    ended.store(true);
    thread.join();
}

void StopRequestWatch::Run() {
    // A signal handler can only set the flag: it is looked at often.
    constexpr std::chrono::milliseconds kLook{20};
    // The zero time point means no request seen yet; the grace time counts from the first look
    // that finds one.
    std::chrono::steady_clock::time_point seen{};
    while (!ended.load()) {
        std::this_thread::sleep_for(kLook);
        const int number = signal.load();
        if (number == 0 || taken.load()) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (seen == std::chrono::steady_clock::time_point{}) {
            seen = now;
        } else if (now - seen >= grace) {
            stop(number);
            return;
        }
    }
}
