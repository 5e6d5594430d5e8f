// The main screen's panels drawn in headless frames: what a click, a key or a
// trigger on them sends to the presenter and the view.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <string>

#include "FakeActions.h"
#include "FakePresenter.h"
#include "app/view/rirovo/CommandPanel.h"
#include "app/view/rirovo/CommandTable.h"
#include "app/view/rirovo/ControlPanels.h"
#include "app/view/rirovo/KeyCommands.h"
#include "app/view/rirovo/MenuBar.h"
#include "app/view/rirovo/PreheatPanel.h"
#include "app/view/rirovo/ReadoutPanels.h"
#include "core/ErrorCode.h"
#include "core/Translation.h"
#include "gui/GuiColors.h"
#include "gui/ImGuiHarness.h"

namespace screen_test {
namespace {

using gui_test::ImGuiHarness;

// Textures of a fixed size without a GL context, so image widgets take room
// and can be clicked.
class SizedGui : public Gui {
public:
    std::pair<float, float> GetTextureSize(int) override { return {64, 48}; }
};

class PanelsTest : public testing::Test {
protected:
    // The centres of the clickable items met along a vertical line at x, top
    // down: the panels' layout found as the operator's pointer finds it.
    std::vector<ImVec2> ItemsAlong(float x, float top, float bottom, const std::function<void()>& body) {
        std::vector<ImVec2> centres;
        ImGuiID last = 0;
        float start = 0;
        harness.Frame(body, true);
        for (float y = top; y <= bottom; y += 2) {
            harness.MoveMouse(x, y);
            harness.Frame(body, true);
            const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
            if (id != last) {
                if (last != 0)
                    centres.emplace_back(x, (start + y - 2) / 2);
                start = y;
                last = id;
            }
        }
        if (last != 0)
            centres.emplace_back(x, (start + bottom) / 2);
        harness.MoveMouse(0, 0);
        harness.Frame(body, true);
        return centres;
    }
    // A press in one frame and the release in the next, at p, with the
    // panels drawing their own windows.
    void Click(ImVec2 p, const std::function<void()>& body) {
        harness.MoveMouse(p);
        harness.Press();
        harness.Frame(body, true);
        harness.Release();
        harness.Frame(body, true);
    }

    bool Contains(const std::string& call) const {
        return std::find(presenter.calls.begin(), presenter.calls.end(), call) != presenter.calls.end();
    }
    ImGuiHarness harness{ImVec2(1300, 768)};
    SizedGui gui;
    FakePresenter presenter;
    FakeActions actions{presenter};
};

TEST_F(PanelsTest, FunctionKeyTriggersActThroughTheRowOnTheNextFrame) {
    CommandPanel panel(gui, presenter, actions);
    KeyCommands keys(presenter, actions, panel);
    const PanelRect rect{0, 688, 1300, 80};
    keys.OnKeyPressed(static_cast<AppKey>(20), false, false);  // F8
    EXPECT_TRUE(presenter.calls.empty());
    harness.Frame([&] { panel.Show(rect); }, true);
    EXPECT_EQ(presenter.calls, std::vector<std::string>{"OpenLoadDialog"});
    EXPECT_EQ(panel.PendingButton(), -1);
    // F9 while the reference button is disabled opens nothing; it says why,
    // once.
    presenter.calls.clear();
    presenter.servoOn = false;
    keys.OnKeyPressed(static_cast<AppKey>(21), false, false);  // F9
    harness.Frame([&] { panel.Show(rect); }, true);
    harness.Frame([&] { panel.Show(rect); }, true);
    EXPECT_EQ(presenter.calls, std::vector<std::string>{std::string("ShowMessage ") + Translate("whyServoOff")});
}

TEST_F(PanelsTest, ResetButtonReadsConnectAndPulsesWithoutALink) {
    CommandPanel panel(gui, presenter, actions);
    const PanelRect rect{0, 688, 1300, 80};
    presenter.motionState = 1;
    actions.blink = 0.8f;
    harness.Frame([&] { panel.Show(rect); }, true);
    CommandButton& reset = panel.Buttons()[CommandIndex::Reset];
    EXPECT_EQ(reset.label, Translate("CmdBtnConnect"));
    EXPECT_FLOAT_EQ(reset.colour.x, 0.4f);
    EXPECT_FLOAT_EQ(reset.colour.y, 0.2f);
    EXPECT_FLOAT_EQ(reset.colour.w, 1.0f);
    presenter.motionState = 2;
    harness.Frame([&] { panel.Show(rect); }, true);
    EXPECT_EQ(reset.label, Translate("CmdBtnReset"));
    EXPECT_FLOAT_EQ(reset.colour.w, 0.0f);
}

TEST_F(PanelsTest, StartAfterAStopOpensTheOptionsAndTheFirstOptionResumes) {
    CommandPanel panel(gui, presenter, actions);
    const PanelRect rect{0, 688, 1300, 80};
    presenter.stopState = 1;
    presenter.programFile = "part.nc";
    panel.Trigger(CommandIndex::Start);
    harness.Frame([&] { panel.Show(rect); }, true);
    EXPECT_TRUE(presenter.calls.empty());  // the popup opened instead of a start
    harness.Frame([&] { panel.Show(rect); }, true);
    // The popup is 480 x 400, centred: three options for a user stop.
    const auto draw = [&] { panel.Show(rect); };
    const std::vector<ImVec2> options = ItemsAlong(650, 184, 584, draw);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_TRUE(presenter.calls.empty());
    Click(options[0], draw);
    EXPECT_EQ(presenter.calls,
              (std::vector<std::string>{"CmdCycleStart at 11", "SetStopPositionState 0", "SetStatusLight 3"}));
}

TEST_F(PanelsTest, MenuChoicesReportTheirOutcome) {
    bool helpOpened = false;
    MenuBar menu(gui, presenter, actions, [&] {
        helpOpened = true;
        return true;
    });
    presenter.programFile = "/home/op/part.nc";
    presenter.saveSucceeds = false;
    menu.Choose(MenuItemId::Save);
    presenter.workSucceeds = false;
    menu.Choose(MenuItemId::SaveWork);
    menu.Choose(MenuItemId::RestoreWork);
    presenter.workSucceeds = true;
    menu.Choose(MenuItemId::SaveWork);
    menu.Choose(MenuItemId::RestoreWork);
    menu.Choose(MenuItemId::Statistics);
    menu.Choose(MenuItemId::Diagnostics);
    menu.Choose(MenuItemId::Config);
    menu.Choose(MenuItemId::Exit);
    menu.Choose(MenuItemId::Help);
    EXPECT_TRUE(helpOpened);
    EXPECT_EQ(presenter.calls,
              (std::vector<std::string>{"SaveProgram /home/op/part.nc",
                                        "ShowMessage " + GetErrorCodeText(ecSaveFile) + "\n", "SaveWork",
                                        "ShowMessage " + GetErrorCodeText(ecWorkSaveError) + "\n", "LoadWork",
                                        "SetErrorCode 40", "SaveWork", "LoadWork", "OpenStatistics",
                                        "OpenDiagnostics", "OpenConfigDialog", "RequestLeave"}));
    presenter.calls.clear();
    presenter.saveSucceeds = true;
    menu.Choose(MenuItemId::Save);
    EXPECT_EQ(presenter.calls, std::vector<std::string>{"SaveProgram /home/op/part.nc"});
}

TEST(MenuBar, ItemsNeedTheirProgramLinkAndReferences) {
    struct Case {
        MenuItemId item;
        bool loadedOnly, linkedLoaded, linkedReferenced;
    };
    const Case cases[] = {
        {MenuItemId::Save, true, false, false},          {MenuItemId::SaveAs, true, false, false},
        {MenuItemId::Close, true, false, false},         {MenuItemId::RestoreWork, false, false, true},
        {MenuItemId::SaveWork, false, true, false},      {MenuItemId::Help, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.item));
        EXPECT_EQ(MenuItemEnabled(c.item, {false, true, true}), c.loadedOnly);
        EXPECT_EQ(MenuItemEnabled(c.item, {true, true, false}), c.linkedLoaded || c.loadedOnly);
        EXPECT_EQ(MenuItemEnabled(c.item, {true, false, true}), c.linkedReferenced || c.item == MenuItemId::Help);
    }
}

// During a cut the items the controller would refuse are faded, each with
// its reason; the others stay.
TEST(MenuBar, ItemsThatCannotActDuringACutSayWhy) {
    const MenuFacts cutting{true, true, true, true};
    struct Case {
        MenuItemId item;
        const char* why;
    };
    const Case cases[] = {
        {MenuItemId::Save, "msgMenuMachineBusy"},     {MenuItemId::SaveAs, "msgMenuMachineBusy"},
        {MenuItemId::Close, "msgMenuMachineBusy"},    {MenuItemId::RestoreWork, "msgMenuMachineBusy"},
        {MenuItemId::SaveWork, "msgMenuMachineBusy"}, {MenuItemId::Statistics, nullptr},
        {MenuItemId::Config, nullptr},                {MenuItemId::Diagnostics, nullptr},
        {MenuItemId::Help, nullptr},                  {MenuItemId::Exit, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.item));
        const char* why = MenuItemBlockedBy(c.item, cutting);
        EXPECT_EQ(why == nullptr ? std::string() : std::string(why), c.why == nullptr ? std::string() : c.why);
        EXPECT_EQ(MenuItemEnabled(c.item, cutting), c.why == nullptr);
    }
    // The other reasons, one each.
    EXPECT_STREQ(MenuItemBlockedBy(MenuItemId::Close, {true, false, true}), "msgMenuNoProgram");
    EXPECT_STREQ(MenuItemBlockedBy(MenuItemId::SaveWork, {false, true, true}), "msgMenuOffline");
    EXPECT_STREQ(MenuItemBlockedBy(MenuItemId::RestoreWork, {true, true, false}), "msgMenuNotReferenced");
}

TEST_F(PanelsTest, ModeSwitchTurnsHeightControlWithIt) {
    MenuBar menu(gui, presenter, actions, [] { return true; });
    struct Case {
        int32_t from, to;
        const char* thc;
    };
    const Case cases[] = {{1, 2, "SetThcEnabled 0"}, {2, 1, "SetThcEnabled 1"}, {3, 1, "SetThcEnabled 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        presenter.calls.clear();
        presenter.machineMode = c.from;
        menu.SwitchMachineMode();
        EXPECT_EQ(presenter.calls, (std::vector<std::string>{"SetMachineMode " + std::to_string(c.to), c.thc,
                                                             "ReloadCutCharts"}));
    }
    // The bar draws with or without its caption.
    harness.Frame([&] { menu.Show(600, false); }, true);
    harness.Frame([&] { menu.Show(600, true); }, true);
    EXPECT_NE(ImGui::FindWindowByName("##menu"), nullptr);
}

TEST_F(PanelsTest, ServoSwitchIsResentWithoutBlockingAndGivesUp) {
    uint64_t now = 0;
    ControlPanels panels(gui, presenter, actions, [&now] { return now; });
    const PanelRect rect{1200, 300, 100, 400};
    presenter.servoOn = true;
    const auto draw = [&] { panels.ShowSwitches(rect); };
    const std::vector<ImVec2> switches = ItemsAlong(1250, 300, 700, draw);
    ASSERT_EQ(switches.size(), 6u);
    Click(switches.back(), draw);
    EXPECT_EQ(presenter.calls, std::vector<std::string>{"SetServoOn 0"});
    // The board keeps the servos on: one re-send per 200 ms, ten at most.
    for (int frame = 0; frame < 300; ++frame) {
        now += 16;
        harness.Frame([&] { panels.ShowSwitches(rect); }, true);
    }
    EXPECT_EQ(presenter.calls.size(), 1u + ServoSwitch::kMaxRetries);
    EXPECT_FALSE(panels.Servo().Pending());
}

TEST_F(PanelsTest, OxyFuelSwitchesStartWithTheLaser) {
    ControlPanels panels(gui, presenter, actions, [] { return uint64_t{0}; });
    const PanelRect rect{1200, 300, 100, 400};
    const auto draw = [&] { panels.ShowSwitches(rect); };
    presenter.machineMode = 2;
    const std::vector<ImVec2> oxy = ItemsAlong(1250, 300, 700, draw);
    ASSERT_EQ(oxy.size(), 4u);
    Click(oxy.front(), draw);
    presenter.machineMode = 1;
    const std::vector<ImVec2> plasma = ItemsAlong(1250, 300, 700, draw);
    ASSERT_EQ(plasma.size(), 6u);
    Click(plasma.front(), draw);
    EXPECT_EQ(presenter.calls, (std::vector<std::string>{"SetLaserEnabled 1", "SetThcEnabled 0"}));
}

// With the program's fonts the labels ("Online", "Toque") were wider than the
// room beside the switch image in the 100 px column and were cut off.
TEST(SwitchLabels, FitTheColumnBesideTheSwitchImage) {
    ImGuiHarness harness{ImVec2(1300, 768), gui_test::Fonts::Program};
    class SwitchSizedGui : public Gui {
    public:
        std::pair<float, float> GetTextureSize(int) override { return {32, 24}; }
    } gui;
    FakePresenter presenter;
    FakeActions actions{presenter};
    ControlPanels panels(gui, presenter, actions, [] { return uint64_t{0}; });
    presenter.machineMode = 1;  // every switch shown
    const PanelRect rect{1200, 300, 100, 400};
    harness.Frame([&] { panels.ShowSwitches(rect); }, true);
    const ImGuiWindow* window = ImGui::FindWindowByName("Switches");
    ASSERT_NE(window, nullptr);
    const ImGuiHarness::ColourBox text = harness.BoxOfColour(ImGui::GetColorU32(ImGuiCol_Text));
    ASSERT_GT(text.count, 0);
    // A clipped label ends exactly at the switch's right edge.
    EXPECT_LT(text.box.max.x, window->WorkRect.Max.x - 1.0f);
    EXPECT_EQ(window->FontWindowScale, 1.0f);  // what the window draws next keeps its size
}

// The presenter decides and says why it refuses: a click the panel dropped
// itself (the drives off) was refused in silence.
TEST_F(PanelsTest, EveryTorchClickReachesThePresenter) {
    ControlPanels panels(gui, presenter, actions, [] { return uint64_t{0}; });
    const PanelRect rect{0, 100, 100, 300};
    const auto draw = [&] { panels.ShowToolbar(rect); };
    // The cut parameters, the torch, the wizards.
    const std::vector<ImVec2> icons = ItemsAlong(40, 100, 400, draw);
    ASSERT_EQ(icons.size(), 3u);
    const ImVec2 torch = icons[1];
    presenter.servoOn = false;
    Click(torch, draw);
    EXPECT_TRUE(Contains("SetTorch 1"));
    // A lit torch is put out from the icon with the servos off too.
    presenter.torchOn = true;
    presenter.servoOn = false;
    Click(torch, draw);
    EXPECT_TRUE(Contains("SetTorch 0"));
}

TEST_F(PanelsTest, ZDownNudgesTheSetPointWhileCuttingAndJogsOtherwise) {
    ReadoutPanels panels(gui, presenter, actions);
    const PanelRect rect{1150, 64, 150, 600};
    const auto draw = [&] { panels.ShowGauges(rect); };
    // The Z-down button is the lowest item of the column.
    const std::vector<ImVec2> items = ItemsAlong(1220, 64, 664, draw);
    ASSERT_FALSE(items.empty());
    const ImVec2 centre = items.back();

    presenter.motionState = 5;
    presenter.setPoint = 10.4f;
    Click(centre, draw);
    Click(centre, draw);
    EXPECT_EQ(presenter.calls, (std::vector<std::string>{"SetSetPointVoltage 10", "SetSetPointVoltage 10"}));

    presenter.calls.clear();
    presenter.motionState = 2;
    Click(centre, draw);
    EXPECT_EQ(presenter.calls, (std::vector<std::string>{"CmdJog 2 0 0", "CmdJogOff 2"}));

    // Disabled without a link: nothing is sent.
    presenter.calls.clear();
    presenter.motionState = 1;
    Click(centre, draw);
    EXPECT_TRUE(presenter.calls.empty());
}

TEST_F(PanelsTest, VoltageGraphOnlyWhileAnArcBurned) {
    ReadoutPanels panels(gui, presenter, actions);
    const PanelRect rect{300, 0, 600, 128};
    bool shown = true;
    harness.Frame([&] { shown = panels.ShowVoltageGraph(rect); }, true);
    EXPECT_FALSE(shown);
    presenter.volts = 110;
    harness.Frame([&] { shown = panels.ShowVoltageGraph(rect); }, true);
    harness.Frame([&] { shown = panels.ShowVoltageGraph(rect); }, true);
    EXPECT_TRUE(shown);
    EXPECT_NE(ImGui::FindWindowByName("Voltage Graph"), nullptr);
}

TEST_F(PanelsTest, DroAxesAreFixedAtTheFirstFrame) {
    ReadoutPanels panels(gui, presenter, actions);
    const PanelRect rect{1100, 0, 200, 150};
    presenter.droAxisList = "0,1,2";
    harness.Frame([&] { panels.ShowDros(rect); }, true);
    presenter.droAxisList = "";
    harness.Frame([&] { panels.ShowDros(rect); }, true);
    EXPECT_EQ(panels.DroAxes(), 7);
}

TEST_F(PanelsTest, PreheatDialogKeysAndTheExtendThatIsNotOffered) {
    const auto frame = [&](bool extendOffered, int key) {
        PreheatChoice choice = PreheatChoice::None;
        if (key != 0)
            harness.KeyDown(key);
        harness.Frame([&] { choice = ShowPreheatDialog(gui, 450, 300, 4.2f, !extendOffered, extendOffered); },
                      true);
        if (key != 0)
            harness.KeyUp(key);
        harness.Frame([&] { ShowPreheatDialog(gui, 450, 300, 4.2f, false, true); }, true);
        return choice;
    };
    EXPECT_EQ(frame(true, 0), PreheatChoice::None);
    EXPECT_EQ(frame(true, GLFW_KEY_ENTER), PreheatChoice::Start);
    EXPECT_EQ(frame(true, GLFW_KEY_E), PreheatChoice::Extend);
    EXPECT_EQ(frame(false, GLFW_KEY_E), PreheatChoice::None);
    EXPECT_EQ(frame(false, GLFW_KEY_C), PreheatChoice::Cancel);
}

// The help window is centred in the frame and fits inside it, also on a
// 1024 x 600 touch panel; after a resize it is centred in the new frame.
TEST_F(PanelsTest, HelpWindowIsCentredInsideTheFrameAndFollowsAResize) {
    bool open = true;
    struct Frame {
        float width, height;
        bool resized;
    };
    const Frame frames[] = {{1300, 768, true}, {1300, 768, false}, {1024, 600, true}, {1920, 1080, true}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(testing::Message() << f.width << " x " << f.height);
        harness.Frame([&] { KeyCommands::ShowHelp(&open, f.width, f.height, f.resized); }, true);
        ImGuiWindow* window = ImGui::FindWindowByName(Translate("helpTitle"));
        ASSERT_NE(window, nullptr);
        EXPECT_GE(window->Pos.x, 0);
        EXPECT_GE(window->Pos.y, 0);
        EXPECT_LE(window->Pos.x + window->Size.x, f.width);
        EXPECT_LE(window->Pos.y + window->Size.y, f.height);
        EXPECT_NEAR(window->Pos.x * 2 + window->Size.x, f.width, 1.0f);
        EXPECT_NEAR(window->Pos.y * 2 + window->Size.y, f.height, 1.0f);
    }
    EXPECT_TRUE(open);
}

}  // namespace
}  // namespace screen_test

namespace screen_test {
namespace {

// Glyphs a text draws: every code point but the blanks.
int GlyphCount(const std::string& text) {
    int count = 0;
    for (const char c : text)
        count += c != ' ' && (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Each state's line is drawn whole in its colour, read from a step back: the
// states of a working machine in the theme's text colour at full strength
// (they were drawn at a fifth of it), what the operator must do in yellow,
// the stop fault in red.
TEST_F(PanelsTest, EveryStatusLineIsDrawnAtFullStrength) {
    SetupAppStyle(nullptr);  // the program's theme, whose text colour is the plain states'
    enum Tone { Plain, Warning, Fault };
    struct Case {
        int32_t state;
        bool servoOn, zReferenced, programWithoutOrigin;
        const char* text;
        Tone tone;
        bool restoring = false, drawing = false;
    };
    const Case cases[] = {
        {1, true, true, false, "DESCONECTADO", Warning},  {2, true, true, false, "PRONTO", Plain},
        {3, true, true, false, "REFERENCIANDO", Plain},   {4, true, true, false, "JOG", Plain},
        {5, true, true, false, "EXECUTANDO", Plain},      {6, true, true, false, "PARADA", Plain},
        {7, true, true, false, "Fault text", Fault},      {2, false, true, false, "OFFLINE", Warning},
        {2, true, false, false, "NÃO REFERENCIADO", Warning}, {2, true, true, true, "ZERAR PEÇA", Warning},
        {2, true, true, false, "RESTAURANDO", Plain, true, false}, {1, true, true, false, "DESENHANDO", Plain, false, true},
    };
    ImVec4 text = GetAppColor(GuiColor::Text);
    text.w = 1.0f;
    // As drawn: the theme's window alpha still applies over the colour's own.
    const ImU32 colours[] = {PackStyled(text), PackStyled(ImVec4(1, 1, 0, 1)), PackStyled(ImVec4(1, 0, 0, 1))};
    const PanelRect rect{0, 690, 1300, 60};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ReadoutPanels panels(gui, presenter, actions);
        presenter.motionState = c.state;
        presenter.servoOn = c.servoOn;
        presenter.referenced[2] = c.zReferenced;
        presenter.programFile = c.programWithoutOrigin ? "placa.nc" : "";
        presenter.originSet = !c.programWithoutOrigin;
        presenter.restoring = c.restoring;
        actions.drawing = c.drawing;
        harness.Frame([&] { panels.ShowStatusBar(rect); }, true);
        // The line stands in the middle; the remaining time at the right end
        // is drawn in the text colour too and is left out.
        int vertices = 0;
        for (const ImDrawVert& v : harness.Vertices())
            vertices += v.col == colours[c.tone] && v.pos.x < rect.x + rect.width * 0.7f;
        EXPECT_EQ(vertices, 4 * GlyphCount(c.text));
    }
}

// A burning arc is good news: "Arco" lights in the indicators' info green,
// not in the fault red of a collision or a limit.
TEST_F(PanelsTest, TheArcIndicatorIsGreenWhileTheArcIsGood) {
    SetupAppStyle(nullptr);
    ReadoutPanels panels(gui, presenter, actions);
    const PanelRect rect{1100, 400, 200, 150};
    const ImU32 info = PackStyled(GetAppColor(GuiColor::IndicatorInfoColor));
    const ImU32 fault = PackStyled(GetAppColor(GuiColor::IndicatorFaultColor));
    ASSERT_NE(info, fault);
    presenter.machineMode = 1;
    for (const bool arc : {false, true}) {
        SCOPED_TRACE(arc ? "arc good" : "no arc");
        presenter.arcOn = arc;
        harness.Frame([&] { panels.ShowIndicators(rect); }, true);
        EXPECT_EQ(harness.BoxOfColour(info).count > 0, arc);
        EXPECT_EQ(harness.BoxOfColour(fault).count, 0);
    }
}

// A board that stopped answering left its last read-outs standing as if it
// still sent them: the arc lit, the volts' needle up, the position where the
// machine had long left. Without the board they are unlit and faint.
TEST_F(PanelsTest, ReadOutsTheBoardDoesNotRefreshAreFaint) {
    SetupAppStyle(nullptr);
    ReadoutPanels panels(gui, presenter, actions);
    presenter.machineMode = 1;
    presenter.arcOn = true;
    presenter.volts = 110;
    presenter.toolPosition = Position(37.4f, 22, 3.5f, 0, 0, 0);
    const ImU32 arcLit = PackStyled(GetAppColor(GuiColor::IndicatorInfoColor));
    const ImU32 needle = PackStyled(GetAppColor(GuiColor::DialGaguePointerColor));
    // The most opaque text of a panel: the theme's window alpha is the most.
    const auto mostOpaqueText = [&] {
        const ImU32 text = PackStyled(GetAppColor(GuiColor::Text));
        int alpha = 0;
        for (const ImDrawVert& v : harness.Vertices()) {
            if ((v.col & ~IM_COL32_A_MASK) == (text & ~IM_COL32_A_MASK))
                alpha = std::max(alpha, static_cast<int>(v.col >> IM_COL32_A_SHIFT));
        }
        return alpha;
    };
    const int full = static_cast<int>(PackStyled(GetAppColor(GuiColor::Text)) >> IM_COL32_A_SHIFT);
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "the board answers" : "no board");
        presenter.motionState = connected ? 2 : 1;
        harness.Frame([&] { panels.ShowIndicators(PanelRect{1, 400, 100, 150}); }, true);
        EXPECT_EQ(harness.BoxOfColour(arcLit).count > 0, connected);
        harness.Frame([&] { panels.ShowDros(PanelRect{900, 1, 200, 150}); }, true);
        if (connected)
            EXPECT_EQ(mostOpaqueText(), full);
        else
            EXPECT_LT(mostOpaqueText(), full / 2);
        harness.Frame([&] { panels.ShowGauges(PanelRect{1100, 128, 128, 600}); }, true);
        EXPECT_EQ(harness.BoxOfColour(needle).count > 0, connected);
    }
}

}  // namespace
}  // namespace screen_test

namespace screen_test {
namespace {

// A path longer than the strip's room keeps its end, the file name whole, and
// loses its front to "..."; one that fits stays whole.
TEST(MenuBar, TheProgramPathIsShortenedFromItsFront) {
    // Ten units a character.
    const auto width = [](const std::string& t) {
        return 10.0f * static_cast<float>(std::count_if(
                           t.begin(), t.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    };
    struct Case {
        const char* path;
        float room;
        const char* shown;
    };
    const Case cases[] = {
        {"/home/op/placa.nc", 200, "/home/op/placa.nc"},
        {"/home/op/placa.nc", 170, "/home/op/placa.nc"},
        {"/home/op/placa.nc", 160, "...e/op/placa.nc"},
        {"/home/op/placa.nc", 110, "...placa.nc"},
        {"/home/op/peça.nc", 100, "...peça.nc"},
        {"/home/op/peça.nc", 80, "...ça.nc"},
        {"/home/op/peça.nc", 70, "...a.nc"},
        {"/home/op/placa.nc", 20, "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " in " << c.room);
        EXPECT_EQ(ElidedPath(c.path, c.room, width), c.shown);
    }
}

// The loaded program's path was drawn whole from the middle of the screen
// and cut off at the strip's end, the file name first. On the touch panel
// and on full HD, the name's text now ends inside the strip, after the
// caption.
TEST(MenuBar, TheProgramNameEndsInsideTheStrip) {
    const ImVec2 screens[] = {{1024, 600}, {1920, 1080}};
    for (const ImVec2& screen : screens) {
        SCOPED_TRACE(testing::Message() << screen.x << " x " << screen.y);
        ImGuiHarness harness{screen, gui_test::Fonts::Program};
        SizedGui gui;
        FakePresenter presenter;
        class ScreenActions : public FakeActions {
        public:
            using FakeActions::FakeActions;
            float Width() override { return width; }
            float width = 0;
        } actions{presenter};
        actions.width = screen.x;
        presenter.programFile = "/home/operador/ProgramasCNC/clientes/estaleiro-norte/2026/dezembro/"
                                "chapa-de-fundo-12mm.nc";
        MenuBar bar(gui, presenter, actions, [] { return true; });
        const int32_t stripEnd = static_cast<int32_t>(screen.x) - 300;  // the read-outs' left edge
        harness.Frame([&] { bar.Show(stripEnd, false); }, true);
        const ImGuiWindow* strip = ImGui::FindWindowByName("##menu");
        ASSERT_NE(strip, nullptr);
        const ImGuiHarness::ColourBox name = harness.BoxOfColour(IM_COL32(255, 255, 255, 128));
        ASSERT_GT(name.count, 4 * GlyphCount("chapa-de-fundo-12mm.nc"));
        EXPECT_LT(name.box.max.x, strip->Pos.x + strip->Size.x - 2.0f) << "the name runs to the strip's end";
        EXPECT_GT(name.box.min.x, strip->Pos.x + 100.0f) << "the name over the menu button";
    }
}

}  // namespace
}  // namespace screen_test
