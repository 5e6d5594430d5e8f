#include "gui/Keypad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImGuiHarness.h"

namespace {

using gui_test::ImGuiHarness;

// One keypad frame inside a GUI frame.
void KeypadFrame(ImGuiHarness& harness) {
    harness.Frame([] { KeypadRender(); }, true);
}

// The messages the queue holds, drained step by step.
std::vector<std::string> Drain() {
    std::vector<std::string> out;
    while (KeypadTakeKeyStep([&](const KeypadKeyMessage& m) {
        const char* kind = m.kind == KeypadKeyMessage::Kind::KeyDown ? "down" :
                           m.kind == KeypadKeyMessage::Kind::Char    ? "char" : "up";
        out.push_back(std::string(kind) + " " + std::to_string(m.character) + "/" + std::to_string(m.scanCode));
    })) {
        out.push_back("|");
    }
    return out;
}

// Clicks the keypad key at column c, row r (as the glue would feed it).
void ClickKey(ImGuiHarness& harness, int c, int r) {
    const touchkit::Rect& k = KeypadContainer().rect;
    const int x = k.x + 6 + 54 * c + 25;
    const int y = k.y + 6 + 54 * r + 25;
    ASSERT_TRUE(KeypadMouseMove(x, y));
    ASSERT_TRUE(KeypadMouseButton(x, y, 0, true));
    ASSERT_TRUE(KeypadMouseButton(x, y, 0, false));  // released before the frame: still a click
    KeypadFrame(harness);
}

class KeypadTest : public ::testing::Test {
protected:
    void SetUp() override { KeypadInit(); }
    void TearDown() override { KeypadShutdown(); }
    ImGuiHarness harness;
};

TEST_F(KeypadTest, FirstFrameLeavesItClosedAtHome) {
    KeypadOpenAt(300, 400);  // before the first frame: undone by it
    KeypadFrame(harness);
    EXPECT_FALSE(KeypadContainer().open);
    EXPECT_EQ(KeypadContainer().rect.x, 100);
    EXPECT_EQ(KeypadContainer().rect.y, 100);
    EXPECT_EQ(KeypadContainer().rect.w, 170);
    EXPECT_EQ(KeypadContainer().rect.h, 280);
    EXPECT_TRUE(harness.Vertices().empty());
}

TEST_F(KeypadTest, HiddenKeypadNeverClaimsTheMouse) {
    KeypadFrame(harness);
    KeypadOpenAt(300, 400);
    // Open but not drawn (the touch-screen option off): clicks pass through.
    EXPECT_FALSE(KeypadMouseButton(310, 410, 0, true));
    EXPECT_FALSE(KeypadMouseMove(310, 410));
    KeypadFrame(harness);
    EXPECT_TRUE(KeypadMouseButton(310, 410, 0, true));
    EXPECT_TRUE(KeypadMouseButton(310, 410, 0, false));
    // Both edges are inside; one pixel further is not.
    EXPECT_TRUE(KeypadContains(470, 680));
    EXPECT_FALSE(KeypadContains(471, 680));
    EXPECT_FALSE(KeypadContains(300, 681));
    // A frame without the keypad drawn hides it again.
    harness.Frame([] {}, true);
    EXPECT_FALSE(KeypadContains(310, 410));
}

TEST_F(KeypadTest, KeysQueueTheirMessagesInClickOrder) {
    KeypadFrame(harness);
    KeypadOpenAt(200, 150);
    KeypadFrame(harness);
    ClickKey(harness, 0, 0);  // "7"
    ClickKey(harness, 2, 3);  // "Del"
    ClickKey(harness, 2, 3);  // "Del" again: two presses, not a repeat
    EXPECT_EQ(Drain(), (std::vector<std::string>{"down 55/8", "char 55/8", "|", "up 55/8", "|",
                                                  "down 8/14", "char 8/14", "|", "up 8/14", "|",
                                                  "down 8/14", "char 8/14", "|", "up 8/14", "|"}));
}

TEST_F(KeypadTest, OkSendsEnterAndCloses) {
    KeypadFrame(harness);
    KeypadOpenAt(200, 150);
    KeypadFrame(harness);
    ClickKey(harness, 1, 4);  // "OK" spans columns 1 and 2
    EXPECT_FALSE(KeypadContainer().open);
    EXPECT_EQ(Drain().front(), "down 10/28");
}

// A dialog's field opened the keypad; once the dialog closed the keypad
// stayed open over the main screen, still taking clicks.
TEST_F(KeypadTest, ClosesWithTheDialogWhoseFieldOpenedIt) {
    bool dialogShown = true;
    char text[16] = "";
    ImVec2 field;
    const auto frame = [&] {
        harness.Frame([&] {
            KeypadRender();  // before the windows, as the main screen draws it
            if (!dialogShown)
                return;
            ImGui::SetNextWindowPos(ImVec2(400, 100));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            ImGui::Begin("Dialog");
            ImGui::InputText("##value", text, sizeof text);
            field = ImVec2(ImGui::GetItemRectMin().x + 5, ImGui::GetItemRectMin().y + 5);
            KeypadOpenIfActivated();
            ImGui::End();
        }, true);
    };
    frame();
    frame();
    harness.MoveMouse(field);
    harness.Press();
    frame();
    harness.Release();
    frame();
    frame();
    ASSERT_TRUE(KeypadContainer().open);
    EXPECT_TRUE(KeypadIsShown());
    dialogShown = false;
    frame();
    frame();
    EXPECT_FALSE(KeypadContainer().open);
    EXPECT_FALSE(KeypadContains(KeypadContainer().rect.x + 10, KeypadContainer().rect.y + 10));

    // Opened directly, it belongs to no window and stays open.
    KeypadOpenAt(200, 150);
    frame();
    frame();
    EXPECT_TRUE(KeypadContainer().open);
}

bool Overlap(const ImRect& a, const ImRect& b) {
    return a.Min.x < b.Max.x && b.Min.x < a.Max.x && a.Min.y < b.Max.y && b.Min.y < a.Max.y;
}

// The cut-chart dialog on a 1024 x 600 panel: the keypad its field opened
// stood over the dialog's OK button and the command row under it.
TEST_F(KeypadTest, OpensClearOfTheButtonsOfItsDialogAndTheCommandRow) {
    constexpr float kCommandRowTop = 535;  // the main screen's, at 1024 x 600
    struct Case {
        const char* name;
        ImVec2 size;       // the dialog's, centred on the display
        float fieldY;      // from the dialog's top
    };
    const Case cases[] = {
        {"cut chart, field high", ImVec2(630, 510), 80},
        {"cut chart, field low", ImVec2(630, 510), 420},
        {"wide dialog, field high", ImVec2(1000, 560), 60},
        {"wide dialog, field low", ImVec2(1000, 560), 400},
    };
    ImGui::GetIO().DisplaySize = ImVec2(1024, 600);
    KeypadSetFloor(kCommandRowTop);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[16] = "";
        ImVec2 field;
        ImRect ok;
        const auto frame = [&] {
            harness.Frame([&] {
                KeypadRender();
                ImGui::SetNextWindowPos(ImVec2((1024 - c.size.x) / 2, (600 - c.size.y) / 2));
                ImGui::SetNextWindowSize(c.size);
                ImGui::Begin(c.name);
                ImGui::SetCursorPosY(c.fieldY);
                ImGui::SetNextItemWidth(100);
                ImGui::InputText("##value", text, sizeof text);
                field = ImVec2(ImGui::GetItemRectMin().x + 5, ImGui::GetItemRectMin().y + 5);
                KeypadOpenIfActivated();
                ImGui::SetCursorPosY(c.size.y - 50);
                ImGui::Button("OK", ImVec2(120, 40));
                ok = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                ImGui::End();
            }, true);
        };
        frame();
        frame();
        harness.MoveMouse(field);
        harness.Press();
        frame();
        harness.Release();
        frame();
        ASSERT_TRUE(KeypadContainer().open);
        const touchkit::Rect& k = KeypadContainer().rect;
        const ImRect keypad(static_cast<float>(k.x), static_cast<float>(k.y), static_cast<float>(k.x + k.w),
                            static_cast<float>(k.y + k.h));
        EXPECT_FALSE(Overlap(keypad, ok)) << "over the dialog's OK";
        EXPECT_LE(keypad.Max.y, kCommandRowTop) << "over the command row";
        EXPECT_GE(keypad.Min.x, 0.0f);
        EXPECT_LE(keypad.Max.x, 1024.0f);
        EXPECT_GE(keypad.Min.y, 0.0f);
        // The field being typed into stays in sight.
        EXPECT_FALSE(Overlap(keypad, ImRect(field, ImVec2(field.x + 90, field.y + 10)))) << "over its field";
    }
}

TEST_F(KeypadTest, RightClicksAreClaimedButPressNothing) {
    KeypadFrame(harness);
    KeypadOpenAt(200, 150);
    KeypadFrame(harness);
    const int x = 200 + 6 + 25, y = 150 + 6 + 25;
    EXPECT_TRUE(KeypadMouseButton(x, y, 1, true));
    EXPECT_TRUE(KeypadMouseButton(x, y, 1, false));
    KeypadFrame(harness);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(KeypadTest, ResetPutsItBackClosedOnTheNextFrame) {
    KeypadFrame(harness);
    KeypadOpenAt(200, 150);
    KeypadResetPosition();
    EXPECT_TRUE(KeypadContainer().open);  // unchanged until the next keypad frame
    KeypadFrame(harness);
    EXPECT_FALSE(KeypadContainer().open);
    EXPECT_EQ(KeypadContainer().rect.x, 100);
}

TEST_F(KeypadTest, PaintsItsKeysInTheKitColours) {
    KeypadFrame(harness);
    KeypadOpenAt(200, 150);
    KeypadFrame(harness);
    const float alpha = ImGui::GetStyle().Alpha;
    const auto background = harness.BoxOfColour(ImGui::GetColorU32(ImVec4(50 / 255.0f, 50 / 255.0f, 50 / 255.0f, alpha)));
    ASSERT_GT(background.count, 0);
    EXPECT_FLOAT_EQ(background.box.min.x, 200);
    EXPECT_FLOAT_EQ(background.box.max.x, 200 + 170 - 1);
    const auto keys = harness.BoxOfColour(ImGui::GetColorU32(ImVec4(75 / 255.0f, 75 / 255.0f, 75 / 255.0f, alpha)));
    EXPECT_FLOAT_EQ(keys.box.min.x, 206);
    EXPECT_FLOAT_EQ(keys.box.max.y, 150 + 6 + 54 * 4 + 50 - 1);
}

TEST(KeypadTables, ScanCodesAndKeyTokens) {
    KeypadInit();
    EXPECT_EQ(KeypadScanCodes().size(), 50u);
    EXPECT_EQ(KeypadScanCodes().at(127), 0x153);
    EXPECT_EQ(KeypadScanCodes().at(0xFFFFFFB4u), 41);
    EXPECT_EQ(KeypadKeyToken('7'), '7');
    EXPECT_EQ(KeypadKeyToken(8), 259);
    EXPECT_EQ(KeypadKeyToken(10), 257);
    EXPECT_EQ(KeypadKeyToken(-76), -1);
    EXPECT_FALSE(KeypadIsPrintable(8));
    EXPECT_FALSE(KeypadIsPrintable(10));
    EXPECT_TRUE(KeypadIsPrintable('.'));
    KeypadShutdown();
}

}  // namespace
