/*
 * Checks how window library keys become application keys and events. AppKeyFromWindowKey is tested
 * as a plain table, then TranslateKeyEvent for the action, the press count and the modifier flags.
 * Both return an empty optional for a key the application does not use.
 */
#include "gui/WindowKeys.h"

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace {

TEST(WindowKeysTest, WindowKeysMapToApplicationCodes) {
    // Insert and Backspace share code 9, so a code does not always lead back to one key. F1, F6
    // and F12 sample a consecutive run: 13, 13 + 5 = 18 and 13 + 11 = 24.
    const struct {
        int windowKey;
        int code;
    } cases[] = {
        {GLFW_KEY_LEFT, 1},       {GLFW_KEY_RIGHT, 2},     {GLFW_KEY_DOWN, 3},
        {GLFW_KEY_UP, 4},         {GLFW_KEY_PAGE_UP, 5},   {GLFW_KEY_PAGE_DOWN, 6},
        {GLFW_KEY_HOME, 7},       {GLFW_KEY_END, 8},       {GLFW_KEY_INSERT, 9},
        {GLFW_KEY_BACKSPACE, 9},  {GLFW_KEY_DELETE, 10},   {GLFW_KEY_ESCAPE, 11},
        {GLFW_KEY_SPACE, 12},     {GLFW_KEY_F1, 13},       {GLFW_KEY_F6, 18},
        {GLFW_KEY_F12, 24},       {GLFW_KEY_KP_ADD, 25},   {GLFW_KEY_KP_SUBTRACT, 26},
        {GLFW_KEY_PAUSE, 27},     {GLFW_KEY_KP_DIVIDE, 28}, {GLFW_KEY_KP_MULTIPLY, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowKey);
        const std::optional<AppKey> key = AppKeyFromWindowKey(c.windowKey);
        // Stops here on an empty result, since dereferencing it below would be undefined.
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(static_cast<int>(*key), c.code);
    }
    // Includes near misses: F13 lies just past the mapped function keys, and GLFW_KEY_UNKNOWN is
    // -1, so a negative key must be handled as well.
    for (int unmapped : {GLFW_KEY_A, GLFW_KEY_0, GLFW_KEY_ENTER, GLFW_KEY_F13, GLFW_KEY_KP_5,
                         GLFW_KEY_LEFT_SHIFT, GLFW_KEY_UNKNOWN}) {
        EXPECT_FALSE(AppKeyFromWindowKey(unmapped).has_value()) << unmapped;
    }
    EXPECT_FALSE(TranslateKeyEvent(GLFW_KEY_A, GLFW_PRESS, 0).has_value());
}

TEST(WindowKeysTest, RepeatsOfKeypadStepKeysCountTwice) {
    // A release still yields an event, with pressed false and 0 presses, so callers can tell it
    // from an unmapped key. Pause and the arrows repeat with a count of 1.
    const struct {
        int windowKey;
        int action;
        bool pressed;
        int presses;
    } cases[] = {
        {GLFW_KEY_KP_ADD, GLFW_PRESS, true, 1},    {GLFW_KEY_KP_ADD, GLFW_REPEAT, true, 2},
        {GLFW_KEY_KP_MULTIPLY, GLFW_REPEAT, true, 2}, {GLFW_KEY_KP_ADD, GLFW_RELEASE, false, 0},
        {GLFW_KEY_LEFT, GLFW_PRESS, true, 1},      {GLFW_KEY_LEFT, GLFW_REPEAT, true, 1},
        {GLFW_KEY_PAUSE, GLFW_REPEAT, true, 1},    {GLFW_KEY_LEFT, GLFW_RELEASE, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowKey << " action " << c.action);
        const std::optional<AppKeyEvent> event = TranslateKeyEvent(c.windowKey, c.action, 0);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->pressed, c.pressed);
        EXPECT_EQ(event->presses, c.presses);
    }
}

TEST(WindowKeysTest, ControlIsTheModifierAndShiftIsFast) {
    // The modifiers are a bit mask, so the extra Alt bit must not hide Control or Shift.
    const auto both =
        TranslateKeyEvent(GLFW_KEY_RIGHT, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT | GLFW_MOD_ALT);
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->modifier);
    EXPECT_TRUE(both->fast);
    // Alt and Super set neither flag, yet the key event itself is still delivered.
    const auto alt = TranslateKeyEvent(GLFW_KEY_RIGHT, GLFW_PRESS, GLFW_MOD_ALT | GLFW_MOD_SUPER);
    ASSERT_TRUE(alt);
    EXPECT_FALSE(alt->modifier);
    EXPECT_FALSE(alt->fast);
}

}  // namespace
