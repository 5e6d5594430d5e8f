/*
 * Draws widgets inside the frames of a test harness with a scripted mouse, then checks what they
 * return, the size they take and the colours they paint. The widget tests run one frame to learn
 * the widget's rectangle through LastItem, move the mouse relative to it, and run further frames
 * to see the effect. Mouse changes are made before the frame that should notice them. The slider
 * step and flag word tests need no harness, as they only compare the results of plain function
 * calls.
 */
#include "gui/Buttons.h"

#include <gtest/gtest.h>

#include "ImGuiHarness.h"
#include "gui/GuiColors.h"
#include "gui/GuiFlags.h"

namespace {

using gui_test::ImGuiHarness;
using gui_test::LastItem;
using gui_test::Rect;

const ImTextureID kTexture = ToTextureId(42);
const ImVec4 kClear(0, 0, 0, 0);
const ImVec4 kWhite(1, 1, 1, 1);

TEST(Buttons, RectangleHitTestExcludesTheMaximumEdges) {
    ImGuiHarness harness;
    struct Case {
        ImVec2 mouse;
        bool hit;
    };
    // The rectangle is half-open: 100 belongs to it and 150 does not, so two rectangles sharing an
    // edge are not both hit by one point.
    const Case cases[] = {{{100, 100}, true}, {{149.9f, 149.9f}, true}, {{150, 120}, false},
                          {{120, 150}, false}, {{99.9f, 120}, false}};
    for (const Case& c : cases) {
        harness.MoveMouse(c.mouse);
        bool hit = false;
        harness.Frame([&] { hit = HitTestRect(ImVec2(100, 100), ImVec2(150, 150), false); });
        EXPECT_EQ(hit, c.hit) << c.mouse.x << "," << c.mouse.y;
    }
}

TEST(Buttons, ClippedHitTestSeesOnlyTheVisiblePart) {
    ImGuiHarness harness(ImVec2(300, 300));
    // The harness window covers the display; a widget reaching past its right
    // edge is only hit on the visible part.
    bool inside = false, outside = false;
    harness.MoveMouse(280, 50);
    harness.Frame([&] { inside = HitTestRect(ImVec2(250, 20), ImVec2(350, 80), true); });
    // 320 lies within the rectangle's 250 to 350 but beyond the 300 wide display, so only the
    // clipping can turn this into a miss.
    harness.MoveMouse(320, 50);
    harness.Frame([&] { outside = HitTestRect(ImVec2(250, 20), ImVec2(350, 80), true); });
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside);
}

TEST(Buttons, EllipseHitTestSkipsCornersAndFlatShapes) {
    ImGuiHarness harness;
    struct Case {
        ImVec2 min, max, mouse;
        bool hit;
    };
    // Inside means that the squared offsets from the centre, each divided by its radius, add up to
    // less than 1. For (2, 2) that is 0.96² + 0.93², about 1.79, a miss; for (1, 30) it is 0.98²,
    // about 0.96, a hit. A zero height leaves no radius to divide by.
    const Case cases[] = {
        {{0, 0}, {100, 60}, {50, 30}, true},   // centre
        {{0, 0}, {100, 60}, {2, 2}, false},    // corner of the rectangle
        {{0, 0}, {100, 60}, {1, 30}, true},    // left end of the ellipse
        {{0, 0}, {100, 0}, {50, 0}, false},    // zero height never hits
    };
    for (const Case& c : cases) {
        harness.MoveMouse(c.mouse);
        bool hit = false;
        harness.Frame([&] { hit = HitTestEllipse(c.min, c.max, false); });
        EXPECT_EQ(hit, c.hit) << c.mouse.x << "," << c.mouse.y;
    }
}

TEST(Buttons, ImageButtonFrameIsPaddedAndInvisibleUntilHovered) {
    ImGuiHarness harness;
    SetupAppStyle(nullptr);
    Rect r;
    // Parks the mouse away from the button, so the first frame shows it unhovered.
    harness.MoveMouse(900, 700);
    harness.Frame([&] {
        ImageButtonEx(kTexture, ImVec2(64, 48), ImVec2(0, 1), ImVec2(1, 0), -1, kClear, kWhite);
        r = LastItem();
    });
    // 4 is the padding on each side: 64 + 8 gives 72 wide, 48 + 8 gives 56 high.
    EXPECT_FLOAT_EQ(r.Width(), 64 + 2 * 4);
    EXPECT_FLOAT_EQ(r.Height(), 48 + 2 * 4);
    EXPECT_EQ(harness.BoxOfColour(GetAppColorU32(GuiColor::ButtonHovered)).count, 0);
    harness.MoveMouse(r.min.x + 10, r.min.y + 10);
    harness.Frame([&] { ImageButtonEx(kTexture, ImVec2(64, 48), ImVec2(0, 1), ImVec2(1, 0), -1, kClear, kWhite); });
    EXPECT_GT(harness.BoxOfColour(GetAppColorU32(GuiColor::ButtonHovered)).count, 0);
}

TEST(Buttons, ToggleFlipsOnceOnTheReleaseFrame) {
    ImGuiHarness harness;
    bool state = false;
    Rect r;
    std::vector<bool> results;
    auto body = [&] {
        results.push_back(ImageToggleRect("Switch", kTexture, ImVec2(32, 24), ImVec2(200, 24), &state, ImVec2(0, 1),
                                          ImVec2(1, 0), 0, kClear, kWhite));
        r = LastItem();
    };
    harness.Frame(body);
    EXPECT_FLOAT_EQ(r.Width(), 200);  // the button size, no padding
    EXPECT_FLOAT_EQ(r.Height(), 24);
    // The layout frame above has already added an entry; dropping it leaves one result for each of
    // the four frames below.
    results.clear();
    harness.MoveMouse(r.min.x + 150, r.min.y + 5);  // on the label part of the row
    harness.Press();
    harness.Frame(body);
    harness.Frame(body);
    harness.Release();
    harness.Frame(body);
    harness.Frame(body);
    // The frames are press, still down, release and idle; a second true would mean the state had
    // flipped back.
    EXPECT_EQ(results, (std::vector<bool>{false, false, true, false}));
    EXPECT_TRUE(state);
}

TEST(Buttons, HoldButtonFollowsPressSlideAndRelease) {
    ImGuiHarness harness;
    bool held = false;
    bool enabled = true;
    Rect r;
    // Runs one frame and returns whether the press was reported in it. It also refreshes r, which
    // the mouse moves below depend on.
    auto frame = [&] {
        bool pressed = false;
        harness.Frame([&] {
            pressed = ImageHoldButtonEx(kTexture, ToTextureId(43), ImVec2(42, 32), &held, enabled, ImVec2(0, 1),
                                        ImVec2(1, 0), -1, kClear, kWhite);
            r = LastItem();
        });
        return pressed;
    };
    // Only fetches the rectangle; no mouse button is down yet.
    frame();
    harness.MoveMouse(r.min.x + 5, r.min.y + 5);
    harness.Press();
    // The return value marks the frame where the press begins, while held lasts until the release,
    // even with the mouse off the button.
    EXPECT_TRUE(frame());
    EXPECT_TRUE(held);
    harness.MoveMouse(r.max.x + 100, r.max.y + 100);  // slides off
    EXPECT_FALSE(frame());
    EXPECT_TRUE(held);
    harness.Release();
    // This frame also lets the widget see the button up, so that the next Press counts as a new
    // one.
    EXPECT_FALSE(frame());
    EXPECT_FALSE(held);

    // Pressed again, then disabled while held: released at once.
    harness.MoveMouse(r.min.x + 5, r.min.y + 5);
    harness.Press();
    EXPECT_TRUE(frame());
    // The mouse button stays down here, so it is the disabling alone that clears held.
    enabled = false;
    EXPECT_FALSE(frame());
    EXPECT_FALSE(held);
    harness.Release();
    frame();
}

TEST(Buttons, ToggleSelectableShowsItsState) {
    ImGuiHarness harness;
    SetupAppStyle(nullptr);
    bool on = false;
    Rect r;
    auto body = [&] {
        ToggleSelectable("Tab", ImVec2(120, 40), &on, 0);
        r = LastItem();
    };
    harness.Frame(body);
    EXPECT_EQ(harness.BoxOfColour(GetAppColorU32(GuiColor::ButtonActive)).count, 0);
    harness.Click(ImVec2(r.min.x + 5, r.min.y + 5), body);
    EXPECT_TRUE(on);
    // With the mouse away, the active colour can come only from the on state, not from hovering or
    // pressing.
    harness.MoveMouse(900, 700);
    harness.Frame(body);
    EXPECT_GT(harness.BoxOfColour(GetAppColorU32(GuiColor::ButtonActive)).count, 0);
}

TEST(Buttons, SliderStepCutsTowardZero) {
    struct Case {
        float value, step, expected;
    };
    // 7.4 holds two whole steps of 2.5, giving 5; -12.7 becomes -12, where rounding down would
    // give -13. A step of zero or less returns the value unchanged.
    const Case cases[] = {{12.7f, 1, 12}, {-12.7f, 1, -12}, {7.4f, 2.5f, 5}, {3.3f, 0, 3.3f}, {3.3f, -1, 3.3f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ApplySliderStep(c.value, c.step), c.expected) << c.value << " step " << c.step;
    }
}

}  // namespace

namespace {

TEST(GuiFlagWords, DroppedLibraryBitsAreTranslated) {
    bool borders = false;
    // The old border bit would now hide the window's background.
    EXPECT_EQ(ToLibraryWindowFlags(kGuiWindowShowBorders | ImGuiWindowFlags_NoTitleBar, &borders),
              ImGuiWindowFlags_NoTitleBar);
    EXPECT_TRUE(borders);
    // borders is still true from the call above, so this also checks that the function clears it
    // when the border bit is absent.
    EXPECT_EQ(ToLibraryWindowFlags(kGuiWindowResizeFromAnySide, &borders), 0);
    EXPECT_FALSE(borders);
    struct Case {
        int ours, library;
    };
    // Whole words are compared, so a stray extra bit fails too; the last row checks that two bits
    // translate together.
    const Case buttons[] = {{0, 0},
                            {kGuiButtonFlattenChilds, ImGuiButtonFlags_FlattenChildren},
                            {kGuiButtonAllowOverlapMode, ImGuiButtonFlags_AllowItemOverlap},
                            {kGuiButtonNoKeyModifiers, ImGuiButtonFlags_NoKeyModifiers},
                            {kGuiButtonRepeat | kGuiButtonPressedOnClick,
                             ImGuiButtonFlags_Repeat | ImGuiButtonFlags_PressedOnClick}};
    for (const Case& c : buttons) {
        EXPECT_EQ(ToLibraryButtonFlags(c.ours), c.library) << c.ours;
    }
}

}  // namespace
