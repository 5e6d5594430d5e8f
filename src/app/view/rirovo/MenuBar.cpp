#include "app/view/rirovo/MenuBar.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/presenter/ZuRirovoContract.h"
#include "app/view/rirovo/MainScreenActions.h"
#include "app/view/rirovo/PanelWindow.h"
#include "app/view/rirovo/MachineCodes.h"
#include "core/ErrorCode.h"
#include "core/Translation.h"
#include "gui/GuiColors.h"

namespace {
constexpr const char* kMenuPopup = "##menu";
constexpr float kMenuBarX = 10.0f;   // the strip's left edge
constexpr float kMenuBarGap = 2.0f;  // between the strip and the DROs

struct MenuEntry {
    MenuItemId id;
    const char* key;
    bool ruleBefore;
};
constexpr MenuEntry kMenu[] = {
    {MenuItemId::Save, "miSave", false},         {MenuItemId::SaveAs, "miSaveAs", false},
    {MenuItemId::Close, "miClose", false},       {MenuItemId::RestoreWork, "miRestoreWork", true},
    {MenuItemId::SaveWork, "miSaveWork", false}, {MenuItemId::Statistics, "miStats", true},
    {MenuItemId::Config, "miConfig", true},      {MenuItemId::Diagnostics, "miDiag", false},
    {MenuItemId::Help, "miHelp", true},          {MenuItemId::Exit, "miExit", false},
};
static_assert(std::size(kMenu) == static_cast<size_t>(MenuItemId::Exit) + 1);
}  // namespace

const char* MenuItemBlockedBy(MenuItemId item, const MenuFacts& facts) {
    const bool needsProgram = item == MenuItemId::Save || item == MenuItemId::SaveAs || item == MenuItemId::Close ||
                              item == MenuItemId::SaveWork;
    const bool needsLink = item == MenuItemId::RestoreWork || item == MenuItemId::SaveWork;
    // The controller refuses these while the machine moves or holds.
    const bool needsIdle = needsProgram || item == MenuItemId::RestoreWork;
    if (needsIdle && facts.machineBusy)
        return "msgMenuMachineBusy";
    if (needsProgram && !facts.programLoaded)
        return "msgMenuNoProgram";
    if (needsLink && !facts.connected)
        return "msgMenuOffline";
    if (item == MenuItemId::RestoreWork && !facts.allAxesReferenced)
        return "msgMenuNotReferenced";
    return nullptr;
}

bool MenuItemEnabled(MenuItemId item, const MenuFacts& facts) { return MenuItemBlockedBy(item, facts) == nullptr; }

MenuBar::MenuBar(Gui& gui_, ZuRirovoContract::Presenter& presenter_, MainScreenActions& actions_,
                 std::function<bool()> openHelp_)
    : gui(gui_), presenter(presenter_), actions(actions_), openHelp(std::move(openHelp_)) {}

void MenuBar::Choose(MenuItemId item) {
    switch (item) {
    case MenuItemId::Save:
        // The operator must know when the program did not reach its file.
        if (!presenter.SaveProgram(presenter.GetProgramFileName()))
            actions.ShowMessage(GetErrorCodeText(ecSaveFile) + "\n" + presenter.SaveFailureText());
        break;
    case MenuItemId::SaveAs:
        ImGui::OpenPopup(Translate("sfdTitle"));
        break;
    case MenuItemId::Close:
        presenter.CloseProgram();
        break;
    case MenuItemId::RestoreWork:
        // A restore that runs says how it went once it is done.
        if (!presenter.LoadWork())
            actions.SetErrorCode(ecWorkNotRestored);
        break;
    case MenuItemId::SaveWork:
        // Why it failed tells the operator whether to wait for the machine
        // or to free the disk. A save that runs says how it went once it is
        // written.
        if (!presenter.SaveWork())
            actions.ShowMessage(GetErrorCodeText(ecWorkSaveError) + "\n" + presenter.SaveFailureText());
        break;
    case MenuItemId::Statistics:
        actions.OpenStatistics();
        break;
    case MenuItemId::Config:
        actions.OpenConfigDialog();
        break;
    case MenuItemId::Diagnostics:
        actions.OpenDiagnostics();
        break;
    case MenuItemId::Help:
        openHelp();
        break;
    case MenuItemId::Exit:
        actions.RequestLeave();
        break;
    }
}

std::string ElidedPath(const std::string& path, float room, const std::function<float(const std::string&)>& width) {
    if (width(path) <= room)
        return path;
    // The shortest tail that leaves out the most of the front and still fits;
    // a tail starts on a character, never inside one's UTF-8 bytes.
    const auto tail = [&path](size_t from) {
        while (from < path.size() && (static_cast<unsigned char>(path[from]) & 0xC0) == 0x80)
            ++from;
        return "..." + path.substr(from);
    };
    // The tail shrinks as its start moves right: the first start that fits
    // is found by halving; "..." alone when nothing of the path fits.
    size_t low = 1, high = path.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (width(tail(mid)) <= room)
            high = mid;
        else
            low = mid + 1;
    }
    return tail(low);
}

void MenuBar::SwitchMachineMode() {
    // Any mode but plasma switches to plasma; height control follows.
    presenter.SetMachineMode(presenter.GetMachineMode() == ModeCode(MachineModes::Vavere) ? ModeCode(MachineModes::Oxycut)
                                                                                  : ModeCode(MachineModes::Vavere));
    presenter.SetThcEnabled(presenter.GetMachineMode() == ModeCode(MachineModes::Vavere));
    actions.ReloadCutCharts();
}

void MenuBar::Caption() {
    ImGui::SameLine();
    ImGui::PushFont(gui.GetFont(GuiFont::BoldCaption35));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 122.0f / 255, 225.0f / 255, 1));
    ImGui::TextUnformatted("ZU");
    ImGui::PopStyleColor();
    ImGui::PopFont();

    ImGui::SameLine();
    ImGui::PushFont(gui.GetFont(GuiFont::Script43));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 6.0f);
    if (ImGui::Button(presenter.GetMachineMode() == ModeCode(MachineModes::Vavere) ? "RIROVO" : "OXYCUT"))
        SwitchMachineMode();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();

    const float lineX = ImGui::GetCursorPosX();
    ImGui::SameLine();
    ImGui::PushFont(gui.FontSans22());
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 0.5f));
    const float lineTop = ImGui::GetCursorPosY();
    // Centred on the screen where the strip has room, else kept between the
    // caption and the strip's end, the path shortened from its front.
    const float left = ImGui::GetCursorPosX() + 10.0f;
    const float right = ImGui::GetWindowContentRegionMax().x - 4.0f;
    const std::string name = ElidedPath(presenter.GetProgramFileName(), right - left,
                                        [](const std::string& t) { return ImGui::CalcTextSize(t.c_str()).x; });
    const float textWidth = ImGui::CalcTextSize(name.c_str()).x;
    const float centred = actions.Width() * 0.5f - (lineX + 50.0f) - textWidth * 0.5f;
    ImGui::SetCursorPos(ImVec2(std::max(left, std::min(centred, right - textWidth)), lineTop + 12.0f));
    ImGui::TextUnformatted(name.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void MenuBar::Menu() {
    const bool connected = presenter.IsConnected();
    const MenuFacts facts{connected, !presenter.GetProgramFileName().empty(), actions.AllAxesReferenced(),
                          connected && !presenter.IsIdle()};
    ImGui::SetNextWindowPos(ImVec2(58, 10));
    // The menu is read over the switches and the jog pad: nothing of them
    // may show through it.
    PushOpaqueWindow();
    if (!ImGui::BeginPopup(kMenuPopup)) {
        PopOpaqueWindow();
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    ImGui::PushStyleColor(ImGuiCol_Separator, ImVec4(0.5f, 0.5f, 0.5f, 1));
    ImGui::PushFont(gui.FontSans22());
    bool chosen = false;
    MenuItemId choice = MenuItemId::Save;
    for (const MenuEntry& entry : kMenu) {
        if (entry.ruleBefore)
            ImGui::Separator();
        if (entry.id == MenuItemId::Exit) {
            // The about sub-menu follows the help item, then a rule.
            const std::string about = std::string(Translate("miAbout")) + " ZU - Vavere...";
            if (ImGui::BeginMenu(about.c_str())) {
                ImGui::TextUnformatted("ZU - Vavere");
                ImGui::Text("%s FW %.2f", Translate("ZuVersion"), static_cast<double>(presenter.GetVersion()));
                ImGui::TextUnformatted("");
                ImGui::PushFont(gui.FontMono16());
                ImGui::Text("%s", Translate("Copyright (c) ZU Vavere"));
                ImGui::Text("%s", Translate("All rights reserved."));
                ImGui::PopFont();
                ImGui::EndMenu();
            }
            ImGui::Separator();
        }
        const char* blockedBy = MenuItemBlockedBy(entry.id, facts);
        if (gui.MenuItem(Translate(entry.key), nullptr, false, blockedBy == nullptr)) {
            chosen = true;
            choice = entry.id;
        }
        // A faded item says why when pointed at (or touched).
        if (blockedBy != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", Translate(blockedBy));
    }
    ImGui::PopFont();
    ImGui::PopStyleColor(2);
    ImGui::EndPopup();
    PopOpaqueWindow();
    if (chosen)
        Choose(choice);
}

void MenuBar::Show(int32_t width, bool graphShown) {
    ImGui::SetNextWindowPos(ImVec2(kMenuBarX, 0), ImGuiCond_Always);
    // The strip starts at kMenuBarX and stops short of the DROs at `width`.
    const float stripWidth = std::max(static_cast<float>(width) - kMenuBarX - kMenuBarGap, 0.0f);
    // The script caption stands a little taller than the strip; a scroll bar
    // for those few pixels would only cover the program's name.
    const WindowScope window = gui.BeginWindow("##menu", ImVec2(stripWidth, 64.0f), 0.0f,
                                               kPanelWindowFlags | ImGuiWindowFlags_NoScrollbar);
    const auto [menuW, menuH] = gui.GetTextureSize(GuiTexture::Menu);
    if (gui.ImageButton(GuiTexture::Menu, menuW, menuH))
        ImGui::OpenPopup(kMenuPopup);
    if (!graphShown)
        Caption();
    Menu();
    actions.DrawSaveDialog();
    actions.DrawConfigDialog();
    actions.DrawDebugInfo();
    actions.DrawDiagnostics();
    actions.DrawStatistics();
}
