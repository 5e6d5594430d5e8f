#include "app/view/rirovo/PreheatCountdown.h"

PreheatCountdown::Frame PreheatCountdown::Follow(int32_t arcWait, uint64_t nowMs, float preheatSeconds,
                                                 float pierceSeconds) {
    if (arcWait != 0 && state == PreheatState::Idle)
        state = arcWait == 1 ? PreheatState::PreheatStarting : PreheatState::PierceStarting;
    else if (arcWait == 0)
        state = PreheatState::Idle;

    Frame frame;
    switch (state) {
    case PreheatState::Idle:
        return frame;
    case PreheatState::PreheatStarting:
    case PreheatState::PierceStarting:
        state = state == PreheatState::PreheatStarting ? PreheatState::Preheating : PreheatState::Piercing;
        hold = false;
        phaseStartMs = nowMs;
        return frame;
    case PreheatState::Preheating:
    case PreheatState::Piercing:
        break;
    }
    // A clock read before the phase began (it cannot go back, but a caller
    // may pass an older reading) counts as no time elapsed.
    const double elapsed = nowMs >= phaseStartMs ? static_cast<double>(nowMs - phaseStartMs) / 1000.0 : 0.0;
    const bool piercing = state == PreheatState::Piercing;
    const double phase = piercing ? pierceSeconds : preheatSeconds;
    frame.show = true;
    frame.remainingSeconds = static_cast<float>(phase - elapsed);
    frame.piercing = piercing;
    // Extend holds only the preheat; in the pierce phase it would change
    // nothing, so it is not offered there.
    frame.extendOffered = !piercing && !hold;
    return frame;
}

PreheatCountdown::Action PreheatCountdown::Resolve(PreheatChoice choice, float remainingSeconds) {
    if (state != PreheatState::Preheating && state != PreheatState::Piercing)
        return Action::None;
    switch (choice) {
    case PreheatChoice::Start:
        return Action::Continue;
    case PreheatChoice::Extend:
        if (state == PreheatState::Preheating)
            hold = true;
        return Action::None;
    case PreheatChoice::Cancel:
        state = PreheatState::Idle;
        return Action::Stop;
    case PreheatChoice::None:
        break;
    }
    return !hold && !(remainingSeconds > 0.0f) ? Action::Continue : Action::None;
}
