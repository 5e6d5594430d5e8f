#pragma once
// The oxy-fuel start: while the board holds in the preheat or the pierce phase
// (its wait value), the configured time is counted down and the board is told
// to continue when it is up. The operator can continue at once, hold the
// preheat for as long as needed, or stop. Time comes from a steady clock the
// caller reads, so a change of the wall clock neither ends nor stretches a
// preheat. No GUI here.

#include <cstdint>

enum class PreheatState : int32_t {
    Idle = 0,
    PreheatStarting = 1,
    Preheating = 2,
    PierceStarting = 3,
    Piercing = 4,
};

enum class PreheatChoice : int32_t {
    None = 0,
    Start = 1,
    Extend = 2,
    Cancel = 3,
};

class PreheatCountdown {
public:
    // What the frame shows, after Follow.
    struct Frame {
        bool show = false;            // draw the countdown window
        float remainingSeconds = 0;   // negative once the time is up
        bool piercing = false;        // the pierce phase (its own colour)
        bool extendOffered = false;   // Extend would hold the countdown
    };
    // What the caller sends after the operator's choice.
    enum class Action { None, Continue, Stop };

    // Follows the board's wait value (0 none, 1 preheat, other pierce) at
    // steady-clock time nowMs. Phase times in seconds. A phase that begins in
    // this frame is not shown before the next one.
    Frame Follow(int32_t arcWait, uint64_t nowMs, float preheatSeconds, float pierceSeconds);
    // The operator's choice of this frame with the remaining time Follow gave:
    // Continue tells the board to go on (sent every frame once the time is up,
    // until the board stops waiting), Stop stops the machine.
    Action Resolve(PreheatChoice choice, float remainingSeconds);

    PreheatState State() const { return state; }
    bool Held() const { return hold; }

private:
    PreheatState state = PreheatState::Idle;
    bool hold = false;
    uint64_t phaseStartMs = 0;
};
