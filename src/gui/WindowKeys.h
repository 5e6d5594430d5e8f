#pragma once
// The window library's key events turned into the application keys the views
// take (shell/KeyInput.h).

#include <optional>

#include "shell/KeyInput.h"

// The application key of a window-library key; none for keys the program
// does not use.
std::optional<AppKey> AppKeyFromWindowKey(int windowKey);

// A window-library key callback's key, action (press, release, repeat) and
// modifier bits as one event; none for unmapped keys. A repeat of the
// keypad's +, -, / and * counts as two presses so held keypad keys step
// faster.
std::optional<AppKeyEvent> TranslateKeyEvent(int windowKey, int action, int modifierBits);
