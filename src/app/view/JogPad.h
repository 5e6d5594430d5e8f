#pragma once
// What the on-screen jog pad sends, decided apart from its drawing: while a
// direction is held the X and Y jog factors go to the controller when either
// moved by more than a small step since the last sent pair; a release stops a
// pad jog once; the centre button steps the jog speed.
//
// Thread rule: GUI thread, one state per view.

#include <cstdint>

// The pad's memory between frames.
struct JogPadState {
    float lastX = 0.0f;  // factors last sent
    float lastY = 0.0f;
    bool jogging = false;  // a pad jog was sent and not yet stopped
};

// JoyStick results.
inline constexpr int kJogPadIdle = 0;
inline constexpr int kJogPadHeld = 1;
inline constexpr int kJogPadCentre = 2;

// A factor must move by more than this before a new pair is sent, so a
// trembling finger does not flood the board with jog commands.
inline constexpr float kJogPadResendStep = 0.05f;

struct JogPadAction {
    enum Kind { Nothing, Jog, Stop, SetSpeed } kind = Nothing;
    float x = 0.0f;  // Jog: the factors to send (Stop: zero)
    float y = 0.0f;
    float speedPercent = 0.0f;  // SetSpeed
};

// One frame of the pad: the JoyStick result, the held direction (unit
// vector, y up) and the jog speed as a fraction (0.1 .. 1). Updates state as
// if the action were sent.
JogPadAction JogPadStep(JogPadState& state, int result, float directionX, float directionY, float speed);

// The next speed fraction of the centre button: up by 0.1 to 1, and from 1
// back to 0.1.
float NextJogPadSpeed(float speed);
