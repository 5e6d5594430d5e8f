// A window with a row of buttons that open each dialog of the program, drawn
// against the plasma presenter on the database given, the way the program
// draws its frames (events every loop turn, a GUI frame every fourth). Window
// tests drive it with real input and read back what it reports. Closing the
// window asks to leave; the program ends when leaving is confirmed.
//
// Usage: zu_dialogs_demo DATABASE PROGRAM_FOLDER STATE_FILE
// Every drawn frame rewrites STATE_FILE (whole, by rename) with lines
// "rect NAME x y w h" for the demo's buttons and for each open dialog window
// (named by its dialog: load, save, reference, manual, leave, config, cut),
// "point NAME x y" for the places a test clicks inside the dialogs, worked
// out from the dialogs' layout, "chartRows N" (plasma chart rows), "edited T"
// (the cut editor's row: thickness), "jog V" (JogSpeedPercent), "program
// NAME", "calls N" (motion commands sent) and "frame N".
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/ConfigDialog.h"
#include "app/dialogs/CutParamDialog.h"
#include "app/dialogs/MachineDialogs.h"
#include "app/dialogs/ProgramDialogs.h"
#include "app/dialogs/StatusWindows.h"
#include "app/presenter/ZuRirovoPresenter.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"
#include "gui/GuiGlue.h"
#include "gui/GuiResources.h"
#include "gui/Keypad.h"
#include "core/Translation.h"
#include "params/CncDb.h"
#include "params/MachineParameters.h"
#include "platform/TempFolder.h"
#include "support/DemoWindow.h"

namespace {

// The plasma presenter with the motion commands of the dialogs counted, so
// the demo never moves a machine.
class DemoPresenter : public ZuRirovoPresenter {
public:
    using ZuRirovoPresenter::ZuRirovoPresenter;
    bool CmdManualCut(const Position&) override { return ++calls, true; }
    void CmdMoveTo(const Position&) override { ++calls; }
    void CmdReference(const std::vector<int32_t>&) override { ++calls; }
    void CmdReset() override { ++calls; }
    int calls = 0;
};

struct Demo {
    std::vector<std::string> lines;

    void Rect(const char* name, ImVec2 a, ImVec2 b) {
        char line[160];
        std::snprintf(line, sizeof line, "rect %s %d %d %d %d", name, static_cast<int>(a.x), static_cast<int>(a.y),
                      static_cast<int>(b.x - a.x), static_cast<int>(b.y - a.y));
        lines.emplace_back(line);
    }
    void Window(const char* name, const char* title) {
        if (ImGuiWindow* w = ImGui::FindWindowByName(title); w != nullptr && w->Active)
            Rect(name, w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    }
    void Point(const std::string& name, float x, float y) {
        lines.push_back("point " + name + " " + std::to_string(static_cast<int>(x)) + " " +
                        std::to_string(static_cast<int>(y)));
    }
    static ImGuiWindow* Open(const char* title) {
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        return w != nullptr && w->Active ? w : nullptr;
    }
    // The n-th child window of `parent` that is shown this frame.
    static ImGuiWindow* Child(ImGuiWindow* parent, int n) {
        if (parent == nullptr)
            return nullptr;
        for (ImGuiWindow* child : parent->DC.ChildWindows) {
            if (child->Active && n-- == 0)
                return child;
        }
        return nullptr;
    }
    // The dialog's button bar: its right end and its middle height.
    void Bar(const char* name, ImGuiWindow* dialog) {
        ImGuiWindow* client = Child(dialog, 0);
        if (client == nullptr)
            return;
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        Point(std::string("bar-") + name, dialog->Pos.x + dialog->Size.x - 5,
              client->Pos.y + client->Size.y + spacing + 5 + spacing + 16);
    }
    // The first row of a list box in a program dialog.
    void FirstRow(const char* name, ImGuiWindow* dialog, float rowFont) {
        ImGuiWindow* list = Child(Child(dialog, 0), 0);
        if (list != nullptr)
            Point(name, list->Pos.x + 40, list->Pos.y + ImGui::GetStyle().FramePadding.y + rowFont / 2);
    }
    bool Button(const char* label) {
        const bool pressed = ImGui::Button(label, ImVec2(110, 40));
        Rect(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::SameLine();
        return pressed;
    }
};

// Where the test clicks inside the dialogs, from their layout: the frame
// padding and item spacing of the theme, the dialog font (22) and the cut
// editor's header font (16).
void PointsInside(Demo& demo, Gui& gui, const RirovoCutParamDialog& cutParams) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float dialogFont = gui.FontSans22()->FontSize;
    const float fieldHeight = dialogFont + 2 * style.FramePadding.y;
    for (const auto& [name, title] : {std::pair{"load", LoadDialog::Title()}, {"save", SaveDialog::Title()},
                                      {"reference", ReferenceDialog::Title()}, {"leave", LeaveDialog::Title()},
                                      {"config", ConfigDialog::Title()}, {"cut", RirovoCutParamDialog::Title()}}) {
        if (ImGuiWindow* dialog = Demo::Open(title))
            demo.Bar(name, dialog);
    }
    demo.FirstRow("load-row0", Demo::Open(LoadDialog::Title()), dialogFont);
    demo.FirstRow("save-row0", Demo::Open(SaveDialog::Title()), dialogFont);
    if (ImGuiWindow* panel = Demo::Child(Demo::Child(Demo::Open(ConfigDialog::Title()), 0), 0))
        demo.Point("config-jog", panel->Pos.x + style.FramePadding.x + 200 + 30,
                   panel->Pos.y + style.FramePadding.y + fieldHeight / 2);
    if (ImGuiWindow* manual = Demo::Open(Translate("mancutDlg"))) {
        const float titleFont = manual->TitleBarHeight() - 2 * style.FramePadding.y;
        demo.Point("manual-close", manual->Pos.x + manual->Size.x - style.FramePadding.x - titleFont / 2,
                   manual->Pos.y + manual->TitleBarHeight() / 2);
    }
    if (ImGuiWindow* client = Demo::Child(Demo::Open(RirovoCutParamDialog::Title()), 0)) {
        ImFont* mono = gui.FontMono16();
        auto width = [&](const char* key) {
            return mono->CalcTextSizeA(mono->FontSize, FLT_MAX, 0, Translate(key)).x + 2 * style.FramePadding.x;
        };
        const float x0 = cutParams.RowButtonsX();
        const float y = client->Pos.y + style.FramePadding.y + (mono->FontSize + 2 * style.FramePadding.y) / 2;
        const bool withDelete = cutParams.SelectedRowId() != -1;
        const float newX = x0 + width("cutDel") + 10;
        if (withDelete)
            demo.Point("cut-del", x0 + 8, y);
        demo.Point("cut-new", newX + 8, y);
        demo.Point("cut-save", newX + width("cutNew") + 10 + 8, y);
        if (ImGuiWindow* values = Demo::Child(client, 1))
            demo.Point("cut-thickness", values->Pos.x + style.FramePadding.x + 228 + 30,
                       values->Pos.y + style.FramePadding.y + fieldHeight / 2);
    }
    if (ImGuiWindow* confirm = Demo::Open(Translate("confirmDlgTitle"))) {
        // The yes button follows two 20-pixel gaps, the question and a third gap.
        ImFont* mono = gui.FontMono16();
        const float text = mono->CalcTextSizeA(mono->FontSize, FLT_MAX, 0, Translate("cpdConfirmDelete")).x;
        const float yes = mono->CalcTextSizeA(mono->FontSize, FLT_MAX, 0, Translate("yes")).x;
        demo.Point("confirm-yes",
                   confirm->Pos.x + style.WindowPadding.x + 20 + 20 + text + 20 + yes / 2 + style.FramePadding.x,
                   confirm->Pos.y + confirm->TitleBarHeight() + style.WindowPadding.y + 30 + style.ItemSpacing.y +
                       (mono->FontSize + 2 * style.FramePadding.y) / 2);
    }
    demo.lines.push_back("edited " + std::to_string(cutParams.EditedRirovoRow().thickness));
}

void WriteState(const std::string& path, const Demo& demo, DemoPresenter& presenter, MachineParameters& params) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp);
        for (const std::string& line : demo.lines)
            out << line << '\n';
        out << "chartRows " << presenter.GetRirovoParameters().size() << '\n';
        out << "jog " << params.JogSpeedPercent.Get() << '\n';
        out << "program " << presenter.GetProgramFileName() << '\n';
        out << "calls " << presenter.calls << '\n';
        out << "frame " << ImGui::GetFrameCount() << '\n';
    }
    std::rename(tmp.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DATABASE PROGRAM_FOLDER STATE_FILE\n", argv[0]);
        return 2;
    }
    DatabaseFileName = argv[1];
    const std::string programFolder = argv[2];
    const std::string statePath = argv[3];
    // The presenter's controller opens the link log in the Logs folder of the
    // temporary folder, which a fresh one does not have yet.
    if (!platform::PrepareTempFolders()) {
        std::fprintf(stderr, "the temporary folder %s cannot be used\n", platform::TempFolder().c_str());
        return 1;
    }
    GLFWwindow* window = demo_window::Open("ZU Vavere dialogs demo");
    if (window == nullptr) {
        return 1;
    }
    // The test's double click gives each press a drawn frame of its own; on a
    // loaded machine frames lie further apart than the usual 0.3 s.
    ImGui::GetIO().MouseDoubleClickTime = 2.0f;
    {
        MachineParameters params;
        params.DeviceName.Set(std::string("127.0.0.251"));
        DemoPresenter presenter(params);
        presenter.Start();
        params.DeviceName.Set(std::string("127.0.0.251"));  // never the database's board
        params.StorageDeviceList.Set(programFolder);
        params.HomeAxisOrder.Set(std::string("2,0,1"));  // the default database lists no axes
        Gui gui;
        LoadGuiResources(gui);
        LoadDialog load;
        SaveDialog save;
        ReferenceDialog reference;
        ManualCutDialog manual;
        LeaveDialog leave;
        ConfigDialog config;
        RirovoCutParamDialog cutParams(&presenter);
        DxfImportOptions importOptions;
        config.InitLock(presenter);
        presenter.SetMachineMode(1);  // the plasma form of the cut editor
        cutParams.Load();
        bool manualOpen = false, statisticsOpen = false, leaveRequested = false, exitConfirmed = false;
        Demo demo;
        for (int turn = 0; !exitConfirmed; ++turn) {
            glfwPollEvents();
            if (glfwWindowShouldClose(window)) {
                glfwSetWindowShouldClose(window, GLFW_FALSE);
                leaveRequested = true;
            }
            if (turn % 4 != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            int w = 0, h = 0;
            demo_window::BeginFrame(window, w, h);
            presenter.Update();
            demo.lines.clear();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(static_cast<float>(w), 60));
            ImGui::Begin("commands", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            if (demo.Button("Load"))
                ImGui::OpenPopup(LoadDialog::Title());
            if (demo.Button("Save"))
                ImGui::OpenPopup(SaveDialog::Title());
            if (demo.Button("Reference"))
                ImGui::OpenPopup(ReferenceDialog::Title());
            if (demo.Button("Manual"))
                manualOpen = true;
            if (demo.Button("Config"))
                config.Open(presenter);
            if (demo.Button("Cut"))
                ImGui::OpenPopup(RirovoCutParamDialog::Title());
            if (demo.Button("Stats"))
                statisticsOpen = true;
            if (demo.Button("Exit"))
                leaveRequested = true;
            load.Show(gui, presenter, importOptions,
                      [&](const std::string& path, bool relative) { presenter.LoadProgram(path, relative); });
            save.Show(gui, presenter, [&](const std::string& path) { return presenter.SaveProgram(path); });
            reference.Show(gui, presenter);
            config.Show(gui, presenter, &cutParams);
            cutParams.Show();
            leave.Show(gui, leaveRequested, exitConfirmed, MachineAtLeave::AtRest, {});
            ImGui::End();
            manual.Show(gui, presenter, manualOpen, true, ImVec2(static_cast<float>(w), static_cast<float>(h)));
            ShowStatisticsWindow(presenter, statisticsOpen, ImVec2(static_cast<float>(w), static_cast<float>(h)));
            demo.Window("load", LoadDialog::Title());
            demo.Window("save", SaveDialog::Title());
            demo.Window("reference", ReferenceDialog::Title());
            demo.Window("manual", Translate("mancutDlg"));
            demo.Window("leave", LeaveDialog::Title());
            demo.Window("config", ConfigDialog::Title());
            demo.Window("cut", RirovoCutParamDialog::Title());
            demo.Window("stats", Translate("miStats"));
            PointsInside(demo, gui, cutParams);
            KeypadRender();
            if (KeypadIsShown()) {
                // The keypad's OK: row 4, from column 1, keys 50 wide on a 54 pitch.
                const touchkit::Container& keypad = KeypadContainer();
                demo.Point("keypad-ok", static_cast<float>(keypad.rect.x + 6 + 54 + 52),
                           static_cast<float>(keypad.rect.y + 6 + 54 * 4 + 25));
            }
            demo_window::EndFrame(window);
            WriteState(statePath, demo, presenter, params);
        }
        presenter.SaveParameters();
    }
    demo_window::Close(window);
    return 0;
}
