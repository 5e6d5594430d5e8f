// The generic view's windows in GUI frames without a window: the error popup,
// the jog pad and the tree of parts.
#define GLFW_INCLUDE_NONE  // the view brings GLEW's GL header
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/view/ViewFixture.h"
#include "core/Translation.h"
#include "gui/ImGuiHarness.h"
#include "support/KerfTestShapes.h"
#include "parts/PartList.h"
#include "shell/PanelLayout.h"

namespace view_test {
namespace {

using Calls = std::vector<std::string>;
using gui_test::ImGuiHarness;

const ImVec2 kDisplay(1024, 768);

class ViewWindowsTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        harness = std::make_unique<ImGuiHarness>(kDisplay);
        layout.Update(kDisplay.x, kDisplay.y);
    }
    void TearDown() override {
        harness.reset();
        ViewTest::TearDown();
    }

    bool PopupOpen() {
        bool open = false;
        harness->Frame([&] { open = ImGui::IsPopupOpen("ErrorMessage"); }, true);
        return open;
    }

    void DrawPad() {
        harness->Frame([&] { mainView->ShowJogControls(layout[PanelSlot::JogControls]); }, true);
    }

    std::unique_ptr<ImGuiHarness> harness;
    PanelLayout layout;
};

TEST_F(ViewWindowsTest, EnterClosesTheErrorPopupInTheFrameItIsPressed) {
    mainView->SetErrortMessage("Board not answering\nCheck the cable");
    harness->Frames(2, [&] { mainView->ShowErrorMessage(); });
    harness->Frame([&] { mainView->ShowErrorMessage(); }, true);
    EXPECT_EQ(mainView->errorMessage, "Board not answering\nCheck the cable");

    harness->KeyDown(GLFW_KEY_ENTER);
    harness->Frame([&] { mainView->ShowErrorMessage(); }, true);
    EXPECT_TRUE(mainView->errorMessage.empty());
    harness->KeyUp(GLFW_KEY_ENTER);
    EXPECT_FALSE(PopupOpen());
}

TEST_F(ViewWindowsTest, ANewMessageReplacesTheOneShown) {
    mainView->SetErrortMessage("first");
    harness->Frame([&] { mainView->ShowErrorMessage(); }, true);
    mainView->SetErrortMessage("second");
    harness->Frame([&] { mainView->ShowErrorMessage(); }, true);
    EXPECT_EQ(mainView->errorMessage, "second");
    EXPECT_TRUE(PopupOpen());
}

// A program full of small holes has a kerf warning for each: the popup stays
// on the display (the 1024 x 600 panel too) with its title and ok, and its
// lines scroll down to the last one. A short message does not scroll.
TEST_F(ViewWindowsTest, ManyLinesScrollInsideAPopupThatFitsTheDisplay) {
    std::string many = "Kerf - lugares a verificar: 60";
    for (int i = 1; i <= 60; ++i)
        many += "\nPeça" + std::to_string(i) +
                " em X 10.0 Y 20.0: Mais estreito que duas vezes o kerf: este contorno não é cortado.";
    struct Case {
        ImVec2 display;
        const std::string* text;
        int lines;
        bool scrolls;
    };
    const std::string few = "Board not answering\nCheck the cable";
    const Case cases[] = {
        {ImVec2(1024, 600), &many, 60, true},
        {ImVec2(1300, 768), &many, 60, true},
        {ImVec2(1024, 600), &few, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.display.x)) + " " + c.text->substr(0, 10));
        harness.reset();
        harness = std::make_unique<ImGuiHarness>(c.display, gui_test::Fonts::Program);
        mainView->SetErrortMessage(*c.text);
        harness->Frames(3, [&] { mainView->ShowErrorMessage(); });

        ImGuiWindow* popup = ImGui::FindWindowByName("ErrorMessage");
        ASSERT_NE(popup, nullptr);
        ImGuiWindow* lines = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->ParentWindow == popup && (w->Flags & ImGuiWindowFlags_ChildWindow) != 0)
                lines = w;
        ASSERT_NE(lines, nullptr);
        EXPECT_GE(popup->Pos.x, 0.0f);
        EXPECT_GE(popup->Pos.y, 0.0f);
        EXPECT_LE(popup->Pos.x + popup->Size.x, c.display.x);
        EXPECT_LE(popup->Pos.y + popup->Size.y, c.display.y);
        // Every line after the title is in the region, none clipped away.
        EXPECT_GE(lines->ContentSize.y, static_cast<float>(c.lines) * mainView->FontSans26()->FontSize);
        EXPECT_EQ(lines->ScrollMax.y > 0.0f, c.scrolls) << lines->ScrollMax.y;
        EXPECT_EQ(lines->ScrollbarY, c.scrolls);

        // The wheel over the lines takes them down to the last one.
        harness->MoveMouse(lines->Pos.x + 20.0f, lines->Pos.y + 20.0f);
        for (int i = 0; c.scrolls && i < 50 && lines->Scroll.y < lines->ScrollMax.y; ++i) {
            ImGui::GetIO().MouseWheel = -5.0f;
            harness->Frame([&] { mainView->ShowErrorMessage(); });
        }
        EXPECT_EQ(lines->Scroll.y, lines->ScrollMax.y);
        EXPECT_EQ(mainView->errorMessage, *c.text) << "scrolling leaves the message open";
    }
}

TEST_F(ViewWindowsTest, NoErrorTextNoPopup) {
    harness->Frames(2, [&] { mainView->ShowErrorMessage(); });
    EXPECT_FALSE(PopupOpen());
}

// The pad's right arrow, at 1024 x 768: the pad fills the jog panel's width
// less the window padding, so its centre is at the middle of that square.
ImVec2 PadPoint(const PanelRect& r, float dx, float dy) {
    const float padding = ImGui::GetStyle().WindowPadding.x;
    const float side = static_cast<float>(r.width) - 2.0f * padding;
    return ImVec2(static_cast<float>(r.x) + padding + side / 2 + dx * side * 0.4f,
                  static_cast<float>(r.y) + padding + side / 2 - dy * side * 0.4f);
}

TEST_F(ViewWindowsTest, ThePadJogsXYWhileHeldAndStopsOnceWhenReleased) {
    presenter->connected = true;
    params->ServoOn.Set(true);
    params->MotionState.Set(2);
    presenter->SetJogSpeedPercent(50.0f);
    DrawPad();
    TakeCalls();

    harness->MoveMouse(PadPoint(layout[PanelSlot::JogControls], 1.0f, 0.0f));
    harness->Press();
    DrawPad();
    DrawPad();  // held still: nothing new
    harness->Release();
    DrawPad();
    DrawPad();  // released again: nothing
    EXPECT_EQ(TakeCalls(), (Calls{"CmdJogAxes 3 0.50 0.00", "CmdJogAxes 3 0.00 0.00"}));
}

TEST_F(ViewWindowsTest, ThePadIsInactiveWithTheServoOffOrWhileAProgramRuns) {
    presenter->connected = true;
    struct Case {
        const char* name;
        bool servo;
        int32_t state;
    };
    const Case cases[] = {{"servo off", false, 2}, {"executing", true, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params->ServoOn.Set(c.servo);
        params->MotionState.Set(c.state);
        harness->MoveMouse(PadPoint(layout[PanelSlot::JogControls], 0.0f, 1.0f));
        harness->Press();
        DrawPad();
        harness->Release();
        DrawPad();
        EXPECT_TRUE(TakeCalls().empty());
    }
}

TEST_F(ViewWindowsTest, TheCentreButtonStepsTheJogSpeed) {
    presenter->connected = true;
    params->ServoOn.Set(true);
    params->MotionState.Set(2);
    presenter->SetJogSpeedPercent(95.0f);
    DrawPad();
    harness->Click(PadPoint(layout[PanelSlot::JogControls], 0.0f, 0.0f), [&] { mainView->ShowJogControls(layout[PanelSlot::JogControls]); });
    EXPECT_NEAR(presenter->GetJogSpeedPercent(), 100.0f, 1e-3f);
}

// Without a board the reference dialog would wait for referencing that cannot
// start: the operator is told instead.
TEST_F(ViewWindowsTest, TheReferenceDialogOpensOnlyWithTheBoardConnected) {
    const char* title = Translate("refDlg");
    bool open = true;
    harness->Frame([&] {
        mainView->Reference();
        open = ImGui::IsPopupOpen(title);
    }, true);
    EXPECT_FALSE(open);
    EXPECT_EQ(mainView->errorMessage, GetErrorCodeText(ecUnableToConnect));

    mainView->errorMessage.clear();
    presenter->connected = true;
    harness->Frame([&] {
        mainView->Reference();
        open = ImGui::IsPopupOpen(title);
    }, true);
    EXPECT_TRUE(open);
    EXPECT_TRUE(mainView->errorMessage.empty());
}

class ProfilesTest : public ViewWindowsTest {
protected:
    void SetUp() override {
        ViewWindowsTest::SetUp();
        // Part 1 with two holes, part 2 plain.
        PartProfile outer, holeA, holeB, plain;
        kerftest::Square(outer, 0, 0, 100, true);
        kerftest::Square(holeA, 10, 10, 20, false);
        kerftest::Square(holeB, 60, 60, 20, false);
        kerftest::Square(plain, 200, 0, 50, true);
        for (PartProfile* p : {&outer, &holeA, &holeB, &plain}) {
            list.AddProfile(*p);
        }
        ASSERT_EQ(list.children.size(), 2u);
        presenter->parts = &list;
    }
    void Draw() {
        harness->Frame([&] { mainView->ShowProfiles(layout[PanelSlot::Profiles]); }, true);
    }
    // Opens the collapsed window by a click on its title bar's arrow.
    void Expand() {
        const PanelRect& r = layout[PanelSlot::Profiles];
        harness->Click(ImVec2(static_cast<float>(r.x) + 10, static_cast<float>(r.y) + 8),
                       [&] { mainView->ShowProfiles(layout[PanelSlot::Profiles]); });
        Draw();
    }
    PartTreeNode& Part(int i) { return *list.SortedChildren()[static_cast<size_t>(i)]; }

    PartList list;
};

TEST_F(ProfilesTest, AProgramWithoutPartsShowsNoWindow) {
    PartList empty;
    presenter->parts = &empty;
    Draw();
    EXPECT_EQ(ImGui::FindWindowByName("###Profiles"), nullptr);
}

TEST_F(ProfilesTest, NotAllClearsThePartsAndAllSetsThePartsAndTheirHoles) {
    Draw();
    Expand();
    ImGuiWindow* window = ImGui::FindWindowByName("###Profiles");
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->Collapsed);
    PartTreeNode* hole = Part(0).SortedChildren().front();
    hole->SetEnabled(false);
    TakeCalls();

    // The two buttons stand on the first row under the title bar.
    const ImVec2 firstRow(window->Pos.x + window->WindowPadding.x + 30,
                          window->Pos.y + window->TitleBarHeight() + window->WindowPadding.y + 12);
    harness->Click(ImVec2(firstRow.x + 60 + ImGui::GetStyle().ItemSpacing.x, firstRow.y), [&] { mainView->ShowProfiles(layout[PanelSlot::Profiles]); });
    EXPECT_FALSE(Part(0).partEnabled.load());
    EXPECT_FALSE(Part(1).partEnabled.load());
    EXPECT_TRUE(Part(0).SortedChildren().back()->Profile::IsEnabled()) << "a hole's own flag stays";
    EXPECT_EQ(TakeCalls(), Calls{"RefreshDisplay"});

    harness->Click(firstRow, [&] { mainView->ShowProfiles(layout[PanelSlot::Profiles]); });
    EXPECT_TRUE(Part(0).partEnabled.load());
    EXPECT_TRUE(Part(1).IsEnabled());
    EXPECT_TRUE(hole->Profile::IsEnabled()) << "all switches the holes on again";
    EXPECT_EQ(TakeCalls(), Calls{"RefreshDisplay"});
}

// A restored job (or an import with a report) brings its parts and a message
// in one frame: the panel first appears while the message's modal box opens;
// the program must go on, the box stay open and the panel be there.
TEST_F(ProfilesTest, FirstShownInTheFrameAMessageOpens) {
    mainView->SetErrortMessage("Work is restored.");
    for (int frame = 0; frame < 3; ++frame) {
        bool open = false;
        harness->Frame([&] {
            mainView->ShowErrorMessage();
            mainView->ShowProfiles(layout[PanelSlot::Profiles]);
            open = ImGui::IsPopupOpen("ErrorMessage");
        }, true);
        EXPECT_TRUE(open) << "frame " << frame;
    }
    EXPECT_NE(ImGui::FindWindowByName("###Profiles"), nullptr);
    EXPECT_EQ(mainView->errorMessage, "Work is restored.");
}

}  // namespace
}  // namespace view_test
