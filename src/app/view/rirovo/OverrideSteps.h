#pragma once
// Step rules of the keys and buttons that nudge a running cut: the arc-voltage
// set point (keypad plus and minus, the Z buttons while executing) and the jog
// speed (keypad multiply and divide). Volts and percent.

// Keypad plus and minus: half a volt, one volt while the modifier is held.
inline constexpr float SetPointKeyStep(bool up, bool oneVolt) {
    const float step = oneVolt ? 1.0f : 0.5f;
    return up ? step : -step;
}

// The Z buttons while a program runs: up has no limit, down stops at 10 V, so
// a held button cannot drive the torch into the plate.
inline constexpr float kSetPointFloorVolts = 10.0f;
inline constexpr float kSetPointButtonStep = 0.5f;
inline constexpr float RaiseSetPoint(float volts) { return volts + kSetPointButtonStep; }
inline constexpr float LowerSetPoint(float volts) {
    const float lowered = volts - kSetPointButtonStep;
    return lowered > kSetPointFloorVolts ? lowered : kSetPointFloorVolts;
}

// Keypad multiply and divide: 10 % steps between 5 % and 100 %.
inline constexpr float kJogSpeedStep = 10.0f;
inline constexpr float kJogSpeedMin = 5.0f;
inline constexpr float kJogSpeedMax = 100.0f;
inline constexpr float FasterJog(float percent) {
    const float raised = percent + kJogSpeedStep;
    return raised < kJogSpeedMax ? raised : kJogSpeedMax;
}
inline constexpr float SlowerJog(float percent) {
    const float lowered = percent - kJogSpeedStep;
    return lowered > kJogSpeedMin ? lowered : kJogSpeedMin;
}
