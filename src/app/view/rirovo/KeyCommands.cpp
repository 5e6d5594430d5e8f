/*
 * Turns a key press into one action and draws the list of keys. F2 and F3 check the command
 * table's needs before they start or stop the program, F5 to F10 go through the command row's
 * buttons, and F4, F12 and the keypad act on the presenter directly. Page Up and Page Down choose
 * between the presenter and the main view on each event; the remaining keys go to the main view. A
 * release ends a torch-height jog or is passed on to the main view.
 */
#include "app/view/rirovo/KeyCommands.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/presenter/ZuRirovoContract.h"
#include "app/view/rirovo/CommandPanel.h"
#include "app/view/rirovo/CommandTable.h"
#include "app/view/rirovo/MainScreenActions.h"
#include "app/view/rirovo/OverrideSteps.h"
#include "app/view/rirovo/StartOptions.h"
#include "app/view/rirovo/MachineCodes.h"
#include "core/Translation.h"
#include "gui/GuiColors.h"

// Display text only, not read by OnKeyPressed: a new or changed key needs its row edited here by
// hand, and an added row needs a higher kHelpRowCount.
const HelpRow kHelpRows[kHelpRowCount] = {
    {"F1", "Help"},
    {"F2", "CmdBtnStart"},
    {"Ctrl+F2", "StartOfProgram"},
    {"F3", "CmdBtnStop"},
    {"F4", "Torch"},
    {"F5", "CmdBtnOrigen"},
    {"F6", "CmdBtnSetOrigin"},
    {"F7", "CmdBtnAlign"},
    {"F8", "CmdBtnPrograms"},
    {"F9", "CmdBtnReference"},
    {"F10", "CmdBtnReset"},
    {"F12", "CmdOxyZOffset"},
    {"Ctrl+F6", "CmdBtnSetOriginX"},
    {"Shift+F6", "CmdBtnSetOriginY"},
    {"Seta Direita", "Jog X+"},
    {"Seta Esquerda", "Jog X-"},
    {"Seta Cima", "Jog Y+"},
    {"Seta Baixo", "Jog Y-"},
    {"Page Up", "Jog Z+"},
    {"Page Down", "Jog Z-"},
    {"Ctrl+Seta Direita", "Jog Perfil+"},
    {"Ctrl+Seta Esquerda", "Jog Perfil-"},
    {"Mais", "Voltagem + 0.5 volts"},
    {"Menus", "Voltagem - 0.5 volts"},
    {"Ctrl+Mais", "Voltagem + 1 volts"},
    {"Ctrl+Menus", "Voltagem - 1 volts"},
    {"*", "Jog speed+"},
    {"/", "Jog speed-"},
};
static_assert(sizeof(kHelpRows) / sizeof(kHelpRows[0]) == kHelpRowCount);

namespace {
// Torch-height jog directions of the controller.
constexpr int32_t kThcJogOff = 0;
constexpr int32_t kThcJogUp = 1;
constexpr int32_t kThcJogDown = 2;

constexpr int32_t Code(AppKey key) { return static_cast<int32_t>(key); }
// Counts from F1, so FKey(10) is F1 + 9; this holds only while AppKey numbers F1 to F10
// consecutively.
constexpr int32_t FKey(int32_t n) { return Code(AppKey::F1) + n - 1; }
}  // namespace

KeyCommands::KeyCommands(ZuRirovoContract::Presenter& presenter_, MainScreenActions& actions_,
                         CommandPanel& commands_)
    : presenter(presenter_), actions(actions_), commands(commands_) {}

bool KeyCommands::TorchHeightJogKeys() {
    return !presenter.GetThcEnabled() && presenter.GetMotionState() == StateCode(MotionStates::Execute);
}

// A disabled button answers through onRefused if it has one, otherwise the key does nothing. The
// index is used as given, so it must be a CommandIndex value.
void KeyCommands::RunButton(int32_t index, bool shift, bool ctrl) {
    CommandButton& button = commands.Buttons()[static_cast<size_t>(index)];
    if (button.isEnabled())
        button.onClick(shift, ctrl);
    else if (button.onRefused)
        button.onRefused();
}

void KeyCommands::OnKeyPressed(AppKey key, bool ctrl, bool shift) {
    switch (Code(key)) {
    case Code(AppKey::PageUp):
    case Code(AppKey::PageDown):
        // OnKeyReleased sends the matching kThcJogOff under the same test, so the two conditions
        // must change together.
        if (TorchHeightJogKeys())
            presenter.CmdThcJog(key == AppKey::PageUp ? kThcJogUp : kThcJogDown);
        else
            actions.GenericKeyPressed(key, ctrl, shift);
        return;
    case Code(AppKey::F1):
        actions.OpenHelp();
        return;
    case FKey(2): {  // F2: start
        if (!CommandAllowed(kCommandSpecs[CommandIndex::Start].needs, presenter, actions))
            return;
        // The stop position and Ctrl together decide where the run begins and whether the parts
        // are reset. The reset comes before StartFrom so that it does not act on a run already
        // started.
        const KeyStart start = KeyStartFor(presenter.GetStopPositionState(), ctrl);
        if (start.resetParts)
            presenter.ResetParts();
        StartFrom(presenter, actions, static_cast<int32_t>(start.option));
        return;
    }
    case FKey(3):  // F3: stop
        if (CommandAllowed(kCommandSpecs[CommandIndex::Stop].needs, presenter, actions))
            actions.MotionStop();
        return;
    case FKey(4):  // F4: torch on / off; the presenter refuses "on" without servo
        presenter.SetTorch(!presenter.IsTorchOn());
        return;
    case FKey(5):  // F5
        RunButton(CommandIndex::Origin, shift, ctrl);
        return;
    case FKey(6):  // F6
        RunButton(CommandIndex::SetOrigin, shift, ctrl);
        return;
    case FKey(7):  // F7
        RunButton(CommandIndex::Align, shift, ctrl);
        return;
    case FKey(8):  // F8
        commands.Trigger(CommandIndex::Programs);
        return;
    case FKey(9):  // F9
        commands.Trigger(CommandIndex::Reference);
        return;
    case FKey(10):  // F10
        RunButton(CommandIndex::Reset, shift, ctrl);
        return;
    case Code(AppKey::F12):  // the tool's height becomes the plate top
        presenter.SetPlateTopZ(presenter.GetToolPosition().z);
        return;
    case Code(AppKey::KeypadAdd):
    case Code(AppKey::KeypadSubtract):
        // The presenter gets a signed difference, not a new set point: plus sends +0.5, Ctrl with
        // minus sends -1.0.
        presenter.AdjustSetPointVoltage(SetPointKeyStep(key == AppKey::KeypadAdd, ctrl));
        return;
    case Code(AppKey::KeypadMultiply):
        // Capped at the top: 95 % rises to 100 %, not 105 %, and the next step down then gives 90
        // %.
        presenter.SetJogSpeedPercent(FasterJog(presenter.GetJogSpeedPercent()));
        return;
    case Code(AppKey::KeypadDivide):
        // Stops at 5 %, so 10 % falls to 5 % and the jog speed never reaches zero by this key.
        presenter.SetJogSpeedPercent(SlowerJog(presenter.GetJogSpeedPercent()));
        return;
    default:  // arrows, Home, End, Insert, Delete, Escape, Space, Pause, F11
        actions.GenericKeyPressed(key, ctrl, shift);
        return;
    }
}

void KeyCommands::OnKeyReleased(AppKey key, bool ctrl, bool shift) {
    if (!actions.KeyboardEnabled())
        return;
    // Only the page keys are told apart here; the release of a function or keypad key also goes on
    // to the main view, though its press was handled above.
    if ((key == AppKey::PageUp || key == AppKey::PageDown) && TorchHeightJogKeys()) {
        presenter.CmdThcJog(kThcJogOff);
        return;
    }
    actions.GenericKeyReleased(key, ctrl, shift);
}

void KeyCommands::ShowHelp(bool* open, float width, float height, bool frameResized) {
    constexpr float kWidth = 440.0f;
    constexpr float kMargin = 40.0f;  // kept free round the window on a low frame
    constexpr float kCommandColumn = 200.0f;
    const ImGuiStyle& style = ImGui::GetStyle();
    // The title bar, the rows and the padding; never taller than the frame.
    const float rows = static_cast<float>(kHelpRowCount) * ImGui::GetTextLineHeightWithSpacing();
    const float wanted = ImGui::GetFrameHeight() + rows + 2.0f * style.WindowPadding.y;
    // A frame 300 pixels wide gives a window of 260. The floor of 1 matters on a tiny frame,
    // because ImGui takes a size of 0 as a request to fit the contents.
    const ImVec2 size(std::min(kWidth, std::max(width - kMargin, 1.0f)),
                      std::min(wanted, std::max(height - kMargin, 1.0f)));
    // Rounded down to whole pixels so the text stays sharp: a frame 1025 wide puts the 440 wide
    // window at 292, not 292.5.
    const ImVec2 corner(std::floor((width - size.x) / 2.0f), std::floor((height - size.y) / 2.0f));
    // Appearing lets the operator drag the window and leaves it there; Always, on a resized frame,
    // brings it back to the centre.
    ImGui::SetNextWindowPos(corner, frameResized ? ImGuiCond_Always : ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    // Text over the drawing cannot be read: the window has the theme's own
    // background, made opaque.
    ImVec4 background = GetAppColor(GuiColor::WindowBg);
    background.w = 1.0f;
    // Begin draws the background, so the colour and alpha must be pushed before it; both are
    // popped after End.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);  // the theme leaves every window a little see-through
    ImGui::SetNextWindowCollapsed(false, ImGuiCond_Appearing);
    if (ImGui::Begin(Translate("helpTitle"), open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
        for (const HelpRow& row : kHelpRows) {
            // The text goes through "%s" so that a percent sign in a translation is not read as a
            // format.
            ImGui::Text("%s", Translate(row.key));
            ImGui::SameLine(kCommandColumn, -1.0f);
            ImGui::Text("%s", Translate(row.command));
        }
    }
    // ImGui needs End after every Begin, also when Begin returned false, so this stays outside the
    // if.
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}
