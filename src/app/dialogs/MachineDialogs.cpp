#include "app/dialogs/MachineDialogs.h"

#include <string>

#include "app/presenter/ZuMainContract.h"
#include "core/Log.h"
#include "core/Translation.h"
#include "gui/Fields.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"

namespace {
constexpr int32_t kAxisCount = 6;
}

const char* ReferenceDialog::Title() { return Translate("refDlg"); }

void ReferenceDialog::Start(ZuMainContract::Presenter& presenter, const std::vector<int32_t>& order) {
    presenter.CmdReference(ticks.Chosen(order));
}

void ReferenceDialog::Cancel(ZuMainContract::Presenter& presenter) {
    if (presenter.GetReferenceState() == kReferenceRunning)
        presenter.CmdReset();
    presenter.SetReferenceState(kReferenceNone);
}

void ReferenceDialog::Show(Gui& gui, ZuMainContract::Presenter& presenter) {
    const std::string referenced = Translate("referenced");
    const std::vector<int32_t> order = presenter.GetHomeAxisOrder();
    if (!gui.BeginDialog(Title(), ImVec2(320, 250), true)) {
        presenter.SetReferenceState(kReferenceNone);
        return;
    }
    if (presenter.GetReferenceState() == kReferenceNone)
        presenter.SetReferenceState(kReferenceWaiting);
    for (int32_t axis : order) {
        if (axis < 0 || axis >= kAxisCount)
            continue;  // a damaged order names no axis we have
        const std::string label = std::string(Translate("axis")) + kAxisLetters[axis];
        ImGui::Checkbox(label.c_str(), &ticks.ticked[static_cast<size_t>(axis)]);
        ImGui::SameLine(0, -1);
        if (presenter.IsAxisReferenced(axis)) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0.8f, 0, 1));
            ImGui::TextUnformatted(referenced.c_str());
            ImGui::PopStyleColor();
        } else {
            ImGui::Dummy(ImVec2(5, 5));
        }
    }
    auto cancel = [this, &presenter] {
        Cancel(presenter);
        ImGui::CloseCurrentPopup();
    };
    std::vector<DialogButton> buttons;
    switch (presenter.GetReferenceState()) {
    case kReferenceDone:
        buttons.push_back({Translate("ok"), [&presenter] {
                               ImGui::CloseCurrentPopup();
                               presenter.SetReferenceState(kReferenceNone);
                           }});
        break;
    case kReferenceWaiting:
        buttons.push_back({Translate("start"), [this, &presenter, order] { Start(presenter, order); }});
        buttons.push_back({Translate("cancel"), cancel});
        break;
    default:
        buttons.push_back({Translate("cancel"), cancel});
        break;
    }
    gui.EndDialog(buttons);
}

void ManualCutDialog::Cut(ZuMainContract::Presenter& presenter) const {
    presenter.CmdManualCut(ManualCutTarget(presenter.GetToolPosition(), dx, dy));
}

void ManualCutDialog::Move(ZuMainContract::Presenter& presenter) const {
    presenter.CmdMoveTo(ManualCutTarget(presenter.GetToolPosition(), dx, dy));
}

void ManualCutDialog::Show(Gui& gui, ZuMainContract::Presenter& presenter, bool& open, bool canStart,
                           ImVec2 frameSize) {
    if (!open)
        return;
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(static_cast<int>(frameSize.x) / 3),
                                   static_cast<float>(static_cast<int>(frameSize.y) / 3)),
                            ImGuiCond_Once);
    ImGui::SetNextWindowSize(ImVec2(480, 130), ImGuiCond_Always);
    // Opaque like every other dialog: its fields cannot be read over the drawing.
    PushOpaqueWindow();
    const bool visible = ImGui::Begin(Translate("mancutDlg"), &open,
                                      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoSavedSettings);
    PopOpaqueWindow();  // the background and title bar are drawn as the window begins
    if (visible) {
        if (!canStart) {
            gui.BeginDisabled();
            ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
        }
        ImGui::Dummy(ImVec2(10, 10));
        ImGui::Columns(2, nullptr, true);
        ImGui::SetColumnWidth(0, 336);
        LabeledInputFloat(Translate("mancutDlgX"), 140, 140, &dx, 2, -10000.0f, 10000.0f, "mm");
        ImGui::NextColumn();
        ImGui::SameLine(ImGui::GetContentRegionAvail().x - 100);
        if (ImGui::Button(Translate("mancutDlgBtnCut"), ImVec2(100, 0)) && canStart)
            Cut(presenter);
        ImGui::NextColumn();
        LabeledInputFloat(Translate("mancutDlgY"), 140, 140, &dy, 2, -10000.0f, 10000.0f, "mm");
        ImGui::NextColumn();
        ImGui::SameLine(ImGui::GetContentRegionAvail().x - 100);
        if (ImGui::Button(Translate("mancutDlgBtnMove"), ImVec2(100, 0)) && canStart)
            Move(presenter);
        ImGui::NextColumn();
        ImGui::Columns(1, nullptr, true);
        if (!canStart)
            gui.EndDisabled();
    }
    ImGui::End();
}

const char* SaveFailedDialog::Title() { return Translate("saveFailedDlg"); }

SaveFailedDialog::Choice SaveFailedDialog::Show(Gui& gui, const std::string& text) {
    if (!text.empty() && !ImGui::IsPopupOpen(Title()))
        ImGui::OpenPopup(Title());
    if (!gui.BeginDialog(Title(), ImVec2(640, 300), true))
        return Choice::None;
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::Dummy(ImVec2(1, 10));
    // Wider than the dialogs' standard buttons: the texts say what happens.
    const ImVec2 buttonSize(240, 1.5f * ImGui::GetFontSize());
    Choice choice = Choice::None;
    if (ImGui::Button(Translate("saveRetry"), buttonSize))
        choice = Choice::Retry;
    ImGui::SameLine(0.0f, 20.0f);
    if (ImGui::Button(Translate("leaveWithoutSave"), buttonSize))
        choice = Choice::Leave;
    if (choice != Choice::None)
        ImGui::CloseCurrentPopup();
    gui.EndDialogNoButtons();
    return choice;
}

const char* LeaveDialog::Title() { return Translate("appCloseDlg"); }

void LeaveDialog::Show(Gui& gui, bool& leaveRequested, bool& exitConfirmed, MachineAtLeave machine,
                       const LeaveStop& stopper) {
    // The stop OK asked: once confirmed the program leaves; one not
    // confirmed is said, and the next OK leaves.
    if (stop.outcome == ExitStop::Outcome::Stopping) {
        stopper.follow(stop);
        if (stop.outcome == ExitStop::Outcome::Stopped)
            exitConfirmed = true;
    }
    if (!exitConfirmed && leaveRequested)
        ImGui::OpenPopup(Title());
    // While the board is lost the stop is still on its way: the words say
    // so, and OK leaves without waiting for it.
    const bool stopping = stop.outcome == ExitStop::Outcome::Stopping;
    const bool waiting = stopping && !stop.linkDown;
    const bool notRaised = stop.outcome == ExitStop::Outcome::NotRaised;
    const bool unstopped = machine == MachineAtLeave::Unreachable || stop.outcome == ExitStop::Outcome::NotConfirmed;
    const bool warn = stopping || unstopped || notRaised || machine == MachineAtLeave::Active;
    // Wider and taller while it has the warning to carry.
    if (!gui.BeginDialog(Title(), warn ? ImVec2(460, 230) : ImVec2(320, 180), true))
        return;
    if (exitConfirmed)
        ImGui::CloseCurrentPopup();  // the board confirmed the stop just now
    ImGui::Text("%s", Translate("leaveApp"));
    if (warn) {
        std::string words;
        if (stopping) {
            words = Translate(stop.linkDown ? "leaveStoppingNoAnswer" : "leaveStopping");
            if (stop.notRaisedWhy != nullptr)
                words += std::string(" ") + Translate("leaveRiseSkipped") + Translate(stop.notRaisedWhy);
        }
        else if (notRaised)
            words = std::string(Translate("leaveNotRaised")) + Translate(stop.notRaisedWhy);
        else
            words = Translate(unstopped ? "leaveNotStopped" : "leaveMoving");
        // The words the operator is given, once each, for whoever reads the
        // log after the leave.
        if (words != shownWords) {
            shownWords = words;
            LogStream() << "\nLeave dialog: " << words << std::endl;
        }
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 0, 1));
        ImGui::TextWrapped("%s", words.c_str());
        ImGui::PopStyleColor();
    }
    gui.EndDialogOkCancel(
        [this, &exitConfirmed, machine, stopping, waiting, unstopped, notRaised, &stopper] {
            if (waiting)
                return;  // the stop asked is still being confirmed
            // Stopped before the loop ends and the link closes. Where the
            // operator was not yet told that the machine could not be
            // stopped, that the board is lost while the stop is on its way,
            // or that the torch was not raised, the dialog waits for the
            // board; otherwise OK leaves all the same.
            const bool told = unstopped || notRaised || stopping;
            if (machine != MachineAtLeave::AtRest) {
                stop = stopper.start();
                if (stop.outcome != ExitStop::Outcome::Stopped && !told)
                    return;
            }
            stop = {};
            exitConfirmed = true;
            ImGui::CloseCurrentPopup();
        },
        [this, &leaveRequested] {
            leaveRequested = false;
            stop = {};
            shownWords.clear();
            ImGui::CloseCurrentPopup();
        });
}
