/*
 * Turns GLFW key callbacks into the program's own key events. TranslateKeyEvent first looks the
 * key up through AppKeyFromWindowKey, which shifts F1 to F12 arithmetically and searches kKeyMap
 * for the others, and gives nothing when neither matches. No state is kept between calls, so a
 * held key is known from GLFW's action alone.
 */
#include "gui/WindowKeys.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace {

struct KeyRow {
    int windowKey;
    AppKey key;
};

constexpr KeyRow kKeyMap[] = {
    {GLFW_KEY_LEFT, AppKey::Left},
    {GLFW_KEY_RIGHT, AppKey::Right},
    {GLFW_KEY_DOWN, AppKey::Down},
    {GLFW_KEY_UP, AppKey::Up},
    {GLFW_KEY_PAGE_UP, AppKey::PageUp},
    {GLFW_KEY_PAGE_DOWN, AppKey::PageDown},
    {GLFW_KEY_HOME, AppKey::Home},
    {GLFW_KEY_END, AppKey::End},
    {GLFW_KEY_INSERT, AppKey::Insert},
    {GLFW_KEY_BACKSPACE, AppKey::Insert},
    {GLFW_KEY_DELETE, AppKey::Delete},
    {GLFW_KEY_ESCAPE, AppKey::Escape},
    {GLFW_KEY_SPACE, AppKey::Space},
    {GLFW_KEY_KP_ADD, AppKey::KeypadAdd},
    {GLFW_KEY_KP_SUBTRACT, AppKey::KeypadSubtract},
    {GLFW_KEY_PAUSE, AppKey::Pause},
    {GLFW_KEY_KP_DIVIDE, AppKey::KeypadDivide},
    {GLFW_KEY_KP_MULTIPLY, AppKey::KeypadMultiply},
};
// Compares only the ends of the two ranges; the shift in AppKeyFromWindowKey also needs F1 to F12
// to stand in order and without gaps in AppKey.
static_assert(GLFW_KEY_F12 - GLFW_KEY_F1 == static_cast<int>(AppKey::F12) - static_cast<int>(AppKey::F1));

bool StepsTwicePerRepeat(AppKey key) {
    return key == AppKey::KeypadAdd || key == AppKey::KeypadSubtract ||
           key == AppKey::KeypadDivide || key == AppKey::KeypadMultiply;
}

}  // namespace

std::optional<AppKey> AppKeyFromWindowKey(int windowKey) {
    if (windowKey >= GLFW_KEY_F1 && windowKey <= GLFW_KEY_F12) {
        return static_cast<AppKey>(static_cast<int>(AppKey::F1) + (windowKey - GLFW_KEY_F1));
    }
    for (const KeyRow& row : kKeyMap) {
        if (row.windowKey == windowKey) {
            return row.key;
        }
    }
    return std::nullopt;
}

std::optional<AppKeyEvent> TranslateKeyEvent(int windowKey, int action, int modifierBits) {
    const std::optional<AppKey> key = AppKeyFromWindowKey(windowKey);
    if (!key) {
        return std::nullopt;
    }
    // A repeat still counts as down, since only a release clears that flag; presses starts at 0,
    // so a release carries none.
    AppKeyEvent event{*key, action != GLFW_RELEASE, 0, (modifierBits & GLFW_MOD_CONTROL) != 0,
                      (modifierBits & GLFW_MOD_SHIFT) != 0};
    if (action == GLFW_PRESS) {
        event.presses = 1;
    } else if (action == GLFW_REPEAT) {
        event.presses = StepsTwicePerRepeat(*key) ? 2 : 1;
    }
    return event;
}
