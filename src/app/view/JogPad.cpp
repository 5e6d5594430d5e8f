/*
 * Turns one frame of pad input into at most one action, using the caller's state to tell a new
 * factor pair from a repeat.
 */
#include "app/view/JogPad.h"

#include <algorithm>
#include <cmath>

float NextJogPadSpeed(float speed) {
    if (speed >= 1.0f) {
        return 0.1f;
    }
    return std::min(1.0f, speed + 0.1f);
}

JogPadAction JogPadStep(JogPadState& state, int result, float directionX, float directionY, float speed) {
    JogPadAction action;
    if (result == kJogPadHeld) {
        const float x = directionX * speed;
        const float y = directionY * speed;
        // Measured from the last sent pair, not the last frame, so slow drift adds up: after 0.50,
        // 0.53 is held back and 0.56 is sent.
        if (std::fabs(state.lastX - x) > kJogPadResendStep || std::fabs(state.lastY - y) > kJogPadResendStep) {
            action = {JogPadAction::Jog, x, y, 0.0f};
            state.lastX = x;
            state.lastY = y;
            state.jogging = true;
        }
    } else if (result == kJogPadCentre) {
        action.kind = JogPadAction::SetSpeed;
        action.speedPercent = NextJogPadSpeed(speed) * 100.0f;
    } else if (state.jogging) {
        action.kind = JogPadAction::Stop;
        state = JogPadState{};
    }
    return action;
}
