// A window holding one dialog with every kind of widget of the kit, drawn the
// way the program draws its frames (events every loop turn, a GUI frame every
// fourth), with the on-screen keypad on. Window tests drive it with real input
// and read back what it reports.
//
// Usage: zu_gui_demo STATE_FILE
// Every drawn frame rewrites STATE_FILE (whole, by rename) with lines
// "rect NAME x y w h" for the widgets a test aims at, "keypad open x y" or
// "keypad closed", "feed VALUE" for the field the keypad types into, and
// "frame N", the GUI frame it was written after.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cutcharts/CutChartTypes.h"
#include "gui/Buttons.h"
#include "gui/ColorSelector.h"
#include "gui/Fields.h"
#include "gui/Gauges.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"
#include "gui/GuiGlue.h"
#include "gui/GuiResources.h"
#include "gui/Keypad.h"
#include "gui/Tabs.h"
#include "params/ParameterValues.h"
#include "support/DemoWindow.h"

namespace {

// Given to both OpenPopup and BeginDialog, because ImGui finds a popup by the id it makes from
// this string.
constexpr const char* kDialog = "Every widget";

// The widgets edit these values through pointers, so one object has to live across all frames.
// Only lines is emptied for each drawn frame.
struct DemoState {
    float feed = 12.5f;
    float pierce = 0.5f;
    float offsets[2] = {1, 2};
    char name[32] = "plate-01";
    int material = 1;
    int axis = 1;
    bool polarity = true;
    InputPin pin{3, true, 0};
    bool check = true;
    int tab = 0;
    bool selectable = true;
    bool switchOn = true;
    bool zHeld = false;
    float override = 100;
    bool jogHeld = false;
    ImVec2 jog;
    // Bits 0, 1, 4 and 6 are set and the rest clear, so the pin grid starts with a mix of both.
    uint64_t outputs = 0b1010011;
    ImVec4 tint{1, 0.5f, 0, 1};
    int page = 0;
    int keyedMaterial = 2;
    std::vector<std::string> lines;  // what the state file reports
};

// Reads the rectangle of the last ImGui item, so it has to follow its widget before another item
// is submitted. Position and size are each cut to whole pixels: an item from x 10.6 to 130.2 is
// reported as x 10, width 119.
void Report(DemoState& s, const char* name) {
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    char line[128];
    std::snprintf(line, sizeof line, "rect %s %d %d %d %d", name, static_cast<int>(a.x), static_cast<int>(a.y),
                  static_cast<int>(b.x - a.x), static_cast<int>(b.y - a.y));
    s.lines.emplace_back(line);
}

void LeftColumn(Gui& gui, DemoState& s) {
    // The field stands at x = 140 from the window's left edge, 120 wide.
    const ImVec2 field(ImGui::GetWindowPos().x + 140, ImGui::GetCursorScreenPos().y);
    LabeledInputFloat("Feed rate", 140, 120, &s.feed, 1, 0, 20000, "mm/min");
    char line[128];
    // Built by hand from the position taken before the field was drawn, since drawing moves the
    // cursor on. The 120 repeats the width given to the field above, so the two must change
    // together.
    std::snprintf(line, sizeof line, "rect feed %d %d 120 %d", static_cast<int>(field.x), static_cast<int>(field.y),
                  static_cast<int>(ImGui::GetFrameHeight()));
    s.lines.emplace_back(line);
    gui.InputFloatClamped(7, 120, s.pierce, 2, 0, 10, "s");
    LabeledInputFloat2("Offset", 140, 180, s.offsets, 1, -100, 100, "mm");
    LabeledInputText("Program", 140, 180, s.name, sizeof s.name);
    LabeledCombo("Material", 140, 180, &s.material, {"Steel", "Stainless", "Aluminium"}, -1, nullptr);
    AxisCombo("Axis", 140, 180, &s.axis);
    PolarityCombo("Polarity", 140, 180, &s.polarity);
    InputPinField(11, "Arc OK pin", 140, 120, &s.pin);
    gui.KeyedCombo(12, 180, s.keyedMaterial, {{1, "Mild steel"}, {2, "Stainless"}}, 5);
    ImGui::SameLine();
    gui.Checkbox("Touch screen", s.check);
    ToggleSelectable("Selectable", ImVec2(140, 40), &s.selectable, 0);
    ImGui::SameLine();
    gui.Button("Button", ImVec2(100, 40));
    gui.ImageButton(GuiTexture::Config, 0, 0);
    ImGui::SameLine();
    gui.ImageButton(GuiTexture::CutParam, 0, 0);
    ImGui::SameLine();
    gui.ImageHoldButton(GuiTexture::ZUp, GuiTexture::ZDown, &s.zHeld, true, 0, 0);
    ImGui::SameLine();
    gui.ImageButton(GuiTexture::Warning, 0, 0);
    // The picture is picked before the call, so if the call changes switchOn, the other picture
    // shows from the next drawn frame.
    gui.ImageToggle("Plasma on", s.switchOn ? GuiTexture::SwitchOn : GuiTexture::SwitchOff, &s.switchOn,
                    ImVec2(200, 0));
    ColorSelector("Tint", &s.tint);
}

void MiddleColumn(DemoState& s) {
    Indicator("Arc OK", GetAppColor(GuiColor::IndicatorFaultColor), ImVec2(120, 40), true, 0);
    Report(s, "indicator-on");
    ImGui::SameLine();
    Indicator("Touch", GetAppColor(GuiColor::IndicatorInfoColor), ImVec2(120, 40), false, 0);
    VerticalGauge("%.1f mm", {3.2f, 4.0f, 2.0f}, 0, 10, ImVec2(110, 260), 2);
    ImGui::SameLine();
    // The 1 - 120.0f / 200 comes to 0.4. The float literal matters: with whole numbers 120 / 200
    // would be 0 and the result 1.
    DialGauge("Arc volts", 128, 0, 200, ImVec2(200, 160), "%.0f V", 1 - 120.0f / 200, 0.1f);
    FeedOverrideSlider("Feed override", &s.override, 10, 200, ImVec2(260, 24), "%.0f");
}

void RightColumn(DemoState& s) {
    JoyStick("jog", "50%", ImVec2(220, 220), &s.jogHeld, &s.jog, [] { return true; });
    Report(s, "joystick");
    IoPinGrid("outputs", ImVec2(280, 44), 1, 7, &s.outputs, false);
    Report(s, "pingrid");
    ImGui::BeginChild("tabs", ImVec2(280, 150), true);
    // Labels and page functions are matched by their order, so a new tab needs an entry at the
    // same place in both lists.
    VerticalTabs({"General", "Inputs", "Outputs"},
                 {[] { ImGui::TextUnformatted("General page"); }, [] { ImGui::TextUnformatted("Inputs page"); },
                  [] { ImGui::TextUnformatted("Outputs page"); }},
                 0.4f, &s.page);
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, 0));
    TabButton(0, "Parameters", "Cut parameters", &s.tab);
    TabButton(1, "Advanced", nullptr, &s.tab);
}

void DrawDialog(Gui& gui, DemoState& s, std::vector<CommandButton>& commands) {
    // Asked for on every drawn frame, so a dialog closed by its buttons is opened again on the
    // next one.
    ImGui::OpenPopup(kDialog);
    // On false nothing is drawn or ended here, and the state file for that frame has no rect
    // lines.
    if (!gui.BeginDialog(kDialog, ImVec2(1240, 720), true)) {
        return;
    }
    // ImGui wants EndChild after every BeginChild, whatever that returned, so the result is not
    // looked at.
    ImGui::BeginChild("left", ImVec2(520, 560), false);
    LeftColumn(gui, s);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("middle", ImVec2(330, 560), false);
    MiddleColumn(s);
    ImGui::EndChild();
    ImGui::SameLine();
    // A width of 0 takes what the first two columns leave of the dialog.
    ImGui::BeginChild("right", ImVec2(0, 560), false);
    RightColumn(s);
    ImGui::EndChild();
    gui.BeginPanel(31, ImVec2(0, 0), 0);
    gui.CommandButtons(commands, nullptr);
    gui.EndPanel();
    gui.EndDialogOkCancel([] {}, [] {});
}

// Writes beside the target and then renames, so that a test polling the path reads one frame's
// report and not half of one.
void WriteState(const std::string& path, DemoState& s) {
    const std::string tmp = path + ".tmp";
    {
        // The stream lives in its own block so that it is flushed and closed before the rename;
        // otherwise a cut-off file could take the name.
        std::ofstream out(tmp);
        for (const std::string& line : s.lines) {
            out << line << '\n';
        }
        const touchkit::Container& k = KeypadContainer();
        if (KeypadIsShown()) {
            out << "keypad open " << k.rect.x << ' ' << k.rect.y << '\n';
        } else {
            out << "keypad closed\n";
        }
        // Default stream formatting keeps six significant digits: 12.5 is written as 12.5, but
        // 12345.67 as 12345.7.
        out << "feed " << s.feed << '\n';
        // ImGui raises this count when a frame begins, so after EndFrame it is still the number of
        // the frame just drawn.
        out << "frame " << ImGui::GetFrameCount() << '\n';
    }
    std::rename(tmp.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s STATE_FILE\n", argv[0]);
        return 2;
    }
    const std::string statePath = argv[1];
    GLFWwindow* window = demo_window::Open("ZU Vavere GUI demo");
    if (window == nullptr) {
        return 1;
    }
    SetGuiWindowIcon(window);
    {
        // The inner block destroys the Gui before demo_window::Close is called, while the window
        // still exists.
        Gui gui;
        LoadGuiResources(gui);
        DemoState state;
        std::vector<CommandButton> commands;
        for (const char* key : {"CmdBtnStart", "CmdBtnStop", "CmdBtnManual"}) {
            commands.push_back({key, [](bool, bool) {}, [] { return true; }, nullptr, nullptr, nullptr, ImVec4(0, 0, 0, 0)});
        }
        // Index 1 is CmdBtnStop by the order of the keys above; the other two keep the all-zero
        // colour.
        commands[1].colour = ImVec4(0.6f, 0, 0, 1);
        for (int turn = 0; !glfwWindowShouldClose(window); ++turn) {
            glfwPollEvents();
            // Turn 0 draws at once, then turns 4, 8 and so on. With the sleep of 1 ms each turn,
            // drawn frames start at least 4 ms apart.
            if (turn % 4 == 0) {
                int w = 0, h = 0;
                demo_window::BeginFrame(window, w, h);
                // Without this the report would grow with each frame and repeat old rectangles.
                state.lines.clear();
                DrawDialog(gui, state, commands);
                KeypadRender();
                demo_window::EndFrame(window);
                // Comes after the dialog and keypad have handled this frame's input, so the values
                // written include its effect.
                WriteState(statePath, state);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    demo_window::Close(window);
    return 0;
}
