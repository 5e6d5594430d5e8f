/*
 * Exercises the input fields, combos and pin field by drawing them in a headless frame loop and
 * feeding them mouse and keyboard events. A test keeps its widgets in a lambda that is redrawn for
 * every step, because a widget reacts to input only when it is drawn again. Rectangles taken with
 * LastItem() in one frame aim the clicks of the next, so a layout frame comes first. Results are
 * read from the bound variables, from item widths, or from the vertices that were drawn.
 */
#include "gui/Fields.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ImGuiHarness.h"
#include "cutcharts/CutChartTypes.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"
#include "gui/GuiFlags.h"
#include "gui/Keypad.h"
#include "params/ParameterValues.h"

namespace {

using gui_test::ImGuiHarness;
using gui_test::LastItem;
using gui_test::Rect;

// How the operator leaves the field after typing.
enum class Leave { Enter, ClickAway, Tab, Escape };

// Clicks the field, types the text and leaves it; returns the value after
// the edit.
struct FieldEdit {
    const char* name;
    // Only selects the widget in RunEdit: kGuiInputClampedFlags draws InputFloatClamped, any other
    // value LabeledInputFloat. The flags themselves are not passed on.
    int flags;
    float start;
    const char* typed;
    Leave leave;
    float expected;
};

// Builds its own harness and Gui on each call, so no focus or half-typed text carries over from
// one case to the next.
float RunEdit(const FieldEdit& c) {
    ImGuiHarness harness;
    Gui gui;
    float value = c.start;
    float next = 0;
    Rect field;
    auto body = [&] {
        if (c.flags == kGuiInputClampedFlags) {
            gui.InputFloatClamped(1, 120, value, 1, 0, 1000, "mm");
        } else {
            LabeledInputFloat("Feed", 100, 120, &value, 1, 0, 1000, "mm/min");
        }
        // This is the rectangle of the unit text, the last item drawn, which is why the click
        // below aims 40 pixels to its left to land in the 120-pixel input.
        field = LastItem();
        // The next field, where Tab goes.
        LabeledInputFloat("Next", 100, 120, &next, 1, 0, 1000, "mm");
    };
    harness.Frame(body);
    harness.Click(ImVec2(field.min.x - 40, field.min.y + 5), body);  // the unit stands after the field
    harness.Frame(body);
    // Select all the text and type over it.
    harness.KeyDown(GLFW_KEY_LEFT_CONTROL);
    // The select-all shortcut looks at io.KeyCtrl, so the flag is set along with the key. It must
    // be cleared again before typing, since a text input ignores characters while Ctrl is held.
    ImGui::GetIO().KeyCtrl = true;
    harness.KeyDown(GLFW_KEY_A);
    harness.Frame(body);
    harness.KeyUp(GLFW_KEY_A);
    harness.KeyUp(GLFW_KEY_LEFT_CONTROL);
    ImGui::GetIO().KeyCtrl = false;
    harness.Frame(body);
    harness.Type(c.typed);
    // Typed characters wait in the input queue until a frame runs; this one puts them into the
    // edit before the field is left.
    harness.Frame(body);
    // ClickAway also ends up with the Escape key here, but the branch below clicks instead and
    // does not use it.
    const int key = c.leave == Leave::Enter ? GLFW_KEY_ENTER : c.leave == Leave::Tab ? GLFW_KEY_TAB : GLFW_KEY_ESCAPE;
    if (c.leave == Leave::ClickAway) {
        harness.Click(ImVec2(900, 700), body);
    } else {
        harness.KeyDown(key);
        harness.Frame(body);
        harness.KeyUp(key);
    }
    harness.Frames(2, body);
    return value;
}

TEST(Fields, ClampedFieldsApplyAndClampEdits) {
    // All cases share the range 0 to 1000 set in RunEdit, so "1500" must end as 1000 and "-3" as
    // 0. The start value 5 differs from every result of an accepted edit, so a dropped edit cannot
    // pass for a taken one.
    const FieldEdit cases[] = {
        {"above max on Enter", kGuiInputClampedFlags, 5, "1500", Leave::Enter, 1000},
        {"below min on Enter", kGuiInputClampedFlags, 5, "-3", Leave::Enter, 0},
        {"in range on Enter", kGuiInputClampedFlags, 5, "250.5", Leave::Enter, 250.5f},
        // A pending edit is taken when the field is left another way...
        {"left with a click elsewhere", kGuiInputClampedFlags, 5, "250", Leave::ClickAway, 250},
        {"left with a click, clamped", kGuiInputClampedFlags, 5, "1500", Leave::ClickAway, 1000},
        {"left with Tab", kGuiInputClampedFlags, 5, "150", Leave::Tab, 150},
        // ...and undone with Escape.
        {"undone with Escape", kGuiInputClampedFlags, 5, "250", Leave::Escape, 5},
        {"live field applies each key", kGuiInputRightAlign, 5, "1500", Leave::ClickAway, 1000},
        {"live field, Escape", kGuiInputRightAlign, 5, "250", Leave::Escape, 5},
    };
    for (const FieldEdit& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(RunEdit(c), c.expected);
    }
}

TEST(Fields, ValueOutOfRangeStaysUntilEdited) {
    ImGuiHarness harness;
    Gui gui;
    float value = 2000;
    // Nothing is clicked in these three frames: drawing alone must not pull 2000 down to the
    // maximum of 1000.
    harness.Frames(3, [&] { gui.InputFloatClamped(1, 120, value, 1, 0, 1000, "mm"); });
    EXPECT_FLOAT_EQ(value, 2000);
}

TEST(Fields, InactiveFieldShowsItsTextAtTheRightEdge) {
    ImGuiHarness harness;
    SetupAppStyle(nullptr);
    // Read after SetupAppStyle, because the theme decides the colour by which the glyph vertices
    // are picked out below.
    const ImU32 text = GetAppColorU32(GuiColor::Text);
    struct Case {
        float value;
        bool wide;
    };
    // At a width of 60 pixels the first value leaves room on its left, while the second is too
    // long to fit.
    const Case cases[] = {{12.5f, false}, {123456789.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        float value = c.value;
        Rect field;
        harness.Frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            ImGui::PushItemWidth(60);
            FloatField("##f", &value, 1, kGuiInputRightAlign);
            field = LastItem();
            ImGui::PopItemWidth();
        });
        // Both limits start beyond any real position, so if no text vertex matches, `rightmost`
        // stays -1 and the check fails.
        float rightmost = -1;
        float leftmost = 1e9f;
        for (const ImDrawVert& v : harness.Vertices()) {
            if (v.col == text && v.pos.y >= field.min.y && v.pos.y <= field.max.y) {
                rightmost = std::max(rightmost, v.pos.x);
                leftmost = std::min(leftmost, v.pos.x);
            }
        }
        // The glyphs end FramePadding.x before the right edge.
        EXPECT_NEAR(rightmost, field.max.x - ImGui::GetStyle().FramePadding.x, 1.5f);
        if (c.wide) {
            EXPECT_NEAR(leftmost, field.min.x, 1.5f);  // its left end is cut off at the frame
        } else {
            EXPECT_GT(leftmost, field.min.x + 20);
        }
    }
}

TEST(Fields, UnitsAndLabelsAreShownNotFormatted) {
    ImGuiHarness harness;
    float value = 1;
    Rect unit;
    Rect label;
    harness.Frame([&] {
        LabeledInputFloat("Speed %", 100, 60, &value, 0, 0, 100, "%%");
        // LastItem() has to be read straight after each call, as the next widget replaces it.
        unit = LastItem();
        UnitText("%s%n");  // a hostile unit is only text
        label = LastItem();
    });
    // Widths stand in for the text shown: "%%" must come out as wide as one "%", while "%s%n"
    // keeps all four characters.
    EXPECT_FLOAT_EQ(unit.Width(), ImGui::CalcTextSize("%").x);
    EXPECT_FLOAT_EQ(label.Width(), ImGui::CalcTextSize("%s%n").x);
}

TEST(Fields, TwoFieldWidthHalvesInIntegers) {
    ImGuiHarness harness;
    float values[2] = {1, 2};
    float total = 0;
    harness.Frame([&] {
        const float x0 = ImGui::GetWindowPos().x;  // fields are placed from the window's left edge
        // The odd width 101 would give half pixels if it were split as a float. With whole
        // 42-pixel fields the unit starts at 80 + 42 + 4 + 42 = 168, plus the item spacing.
        LabeledInputFloat2("Offset", 80, 101, values, 1, 0, 10, "mm");
        total = LastItem().min.x - x0;  // where the unit starts
    });
    // label at 0, fields at 80 and 80 + 42 + 4, unit after the default spacing.
    EXPECT_FLOAT_EQ(total, 80 + 42 + 4 + 42 + ImGui::GetStyle().ItemSpacing.x);
}

TEST(Fields, CombosOverListsAndKeys) {
    ImGuiHarness harness;
    Gui gui;
    // An empty entry ends the list: only the first entry is offered.
    int current = 5;
    harness.Frame([&] { ComboFromList("##c", &current, {"one", "", "three"}, -1); });
    EXPECT_EQ(current, 5);  // out of range: unchanged, empty preview

    // A key no entry has shows an empty preview; the later of two equal ids wins.
    int key = 9;
    const std::vector<IdName> items = {{1, "first"}, {2, "second"}, {2, "later"}};
    Rect combo;
    harness.Frame([&] {
        gui.KeyedCombo(7, 150, key, items, 5);
        combo = LastItem();
    });
    EXPECT_EQ(key, 9);
    key = 2;
    harness.Frame([&] { gui.KeyedCombo(7, 150, key, items, 5); });
    // Open it and pick the first entry.
    harness.Click(ImVec2(combo.min.x + 10, combo.min.y + 5), [&] { gui.KeyedCombo(7, 150, key, items, 5); });
    // The popup needs frames of its own to be created and laid out before its position can be
    // used.
    harness.Frames(2, [&] { gui.KeyedCombo(7, 150, key, items, 5); });
    // back() must not be called on an empty stack, so a popup that failed to open becomes a null
    // pointer, and the ASSERT below ends the test there.
    ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack.Size > 0
                             ? ImGui::GetCurrentContext()->OpenPopupStack.back().Window
                             : nullptr;
    ASSERT_NE(popup, nullptr);
    // Middle of the first row: past the window padding, then half a line of text down.
    const float rowY = popup->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() / 2;
    harness.Click(ImVec2(popup->Pos.x + 20, rowY), [&] { gui.KeyedCombo(7, 150, key, items, 5); });
    // The key receives the id of the entry, 1, not its index, 0.
    EXPECT_EQ(key, 1);
}

TEST(Fields, PinFieldWritesBackAMendedPolarity) {
    ImGuiHarness harness;
    InputPin pin;
    pin.pin = 3;
    const unsigned char stray = 2;
    // Copying the raw byte stores a 2 without any conversion by the field's type; the result is
    // read back the same way. No click follows, so drawing the field is what turns 2 into 1.
    std::memcpy(&pin.polarity, &stray, 1);
    harness.Frame([&] { InputPinField(4, "Arc OK", 100, 80, &pin); });
    unsigned char byte = 0;
    std::memcpy(&byte, &pin.polarity, 1);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(pin.pin, 3);
    EXPECT_EQ(PinChoiceList().size(), 19u);
    EXPECT_EQ(PinChoiceList()[18], "18");
}

TEST(Fields, FieldThatStartsAnEditOpensTheKeypadBelowIt) {
    ImGuiHarness harness;
    // The keypad's state is reached through a global accessor and outlives the harness, so it is
    // paired with KeypadShutdown at the end. An ASSERT_ in between would return early and skip
    // that call.
    KeypadInit();
    Gui gui;
    float value = 1;
    Rect field;
    auto body = [&] {
        // The fraction tells truncation from rounding: 200.7 must give 200, not 201.
        ImGui::SetCursorScreenPos(ImVec2(200.7f, 300));
        ImGui::PushID(1);
        ImGui::PushItemWidth(120);
        FloatField("", &value, 1, kGuiInputClampedFlags);
        field = LastItem();
        ImGui::PopItemWidth();
        ImGui::PopID();
    };
    harness.Frame(body);
    EXPECT_FALSE(KeypadContainer().open);
    harness.Click(ImVec2(field.min.x + 5, field.min.y + 5), body);
    EXPECT_TRUE(KeypadContainer().open);
    EXPECT_EQ(KeypadContainer().rect.x, 200);  // truncated toward zero
    EXPECT_EQ(KeypadContainer().rect.y, static_cast<int>(field.max.y));
    KeypadShutdown();
}

}  // namespace
