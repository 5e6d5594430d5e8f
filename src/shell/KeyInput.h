#pragma once
// The input the views take: application key codes (AppKey) with their
// control and shift state, and mouse button masks. The window library's keys
// are turned into these in gui/WindowKeys.h.

#include <cstdint>

// Application key codes, 1 to 29. Values are fixed: the views' key tables use
// them.
enum class AppKey : int32_t {
    Left = 1,
    Right = 2,
    Down = 3,
    Up = 4,
    PageUp = 5,
    PageDown = 6,
    Home = 7,
    End = 8,
    Insert = 9,  // also backspace
    Delete = 10,
    Escape = 11,
    Space = 12,
    F1 = 13,  // F1 to F12 are 13 to 24
    F12 = 24,
    KeypadAdd = 25,
    KeypadSubtract = 26,
    Pause = 27,
    KeypadDivide = 28,
    KeypadMultiply = 29,
};

// One key event as the view gets it.
struct AppKeyEvent {
    AppKey key;
    bool pressed;    // false: released
    int presses;     // how many times the view's press handler runs (0 on release)
    bool modifier;   // control held
    bool fast;       // shift held
};

// Mask of held mouse buttons for the view: bit 0 left, bit 1 middle, bit 2
// right.
int32_t MouseButtonMask(bool left, bool middle, bool right);
