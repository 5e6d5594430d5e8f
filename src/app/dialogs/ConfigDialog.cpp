/*
 * Runs the editing cycle of the configuration: Open fills `config` from the presenter, Show draws
 * it once per frame while the widgets write straight into it, and Accept hands it back. InitLock
 * has to run before the advanced tab is first drawn, because `locked` starts out true and
 * otherwise only TryUnlock clears it. The advanced tab hands its drawing to the page methods,
 * which share `config`, the pulse times in microseconds and the password fields with the code
 * here.
 */
#include "app/dialogs/ConfigDialog.h"

#include <imgui.h>


#include "app/dialogs/CutParamDialog.h"
#include "app/presenter/ZuRirovoContract.h"
#include "core/Translation.h"
#include "gui/Fields.h"
#include "gui/Gui.h"
#include "gui/Tabs.h"

namespace {
// The same values as kLabel and kField in ConfigPages.cpp. The axis pages receive these two, the
// other pages use their own, so both pairs must change together to keep the columns aligned.
constexpr int kLabelWidth = 200;
constexpr int kFieldWidth = 150;
}  // namespace

// ImGui finds a popup by its name, so Open and Show must both take the text from here.
const char* ConfigDialog::Title() { return Translate("cfdConfigTitle"); }

// Open does not touch the lock, so once the pages are unlocked they stay so when the dialog is
// opened again.
void ConfigDialog::InitLock(ZuMainContract::Presenter& presenter) { locked = presenter.HasConfigPassword(); }

void ConfigDialog::Open(ZuMainContract::Presenter& presenter) {
    presenter.GetMachineConfig(config);
    passwordSet = presenter.HasConfigPassword();
    newPassword[0] = '\0';
    passwordTyped = false;
    ImGui::OpenPopup(Title());
}

void ConfigDialog::Accept(ZuMainContract::Presenter& presenter) {
    presenter.SetMachineConfig(config, true);
    presenter.ApplyParameters();
    // passwordTyped stays true when the typed text is deleted again, so the text is tested too and
    // an empty password never reaches SetConfigPassword.
    if (passwordTyped && newPassword[0] != '\0') {
        presenter.SetConfigPassword(newPassword);
        passwordSet = presenter.HasConfigPassword();
    }
    newPassword[0] = '\0';
    passwordTyped = false;
}

// `config` keeps its edits here; the next Open overwrites them from the presenter.
void ConfigDialog::Cancel() {
    newPassword[0] = '\0';
    passwordTyped = false;
}

bool ConfigDialog::TryUnlock(ZuMainContract::Presenter& presenter) {
    if (presenter.CheckConfigPassword(unlockEntry))
        locked = false;
    // Returns the state of the lock, not of this check: on pages already unlocked a wrong entry
    // still gives true.
    return !locked;
}

void ConfigDialog::PickSource(ZuRirovoContract::Presenter& presenter, int32_t sourceId) {
    config.RirovoSourceId = static_cast<uint32_t>(sourceId);
    // The torch list depends on the source, so the first torch of the new source is chosen. With
    // an empty list the former torch id stays.
    const std::vector<IdName> torches = presenter.GetRirovoTorches(sourceId);
    if (!torches.empty())
        config.RirovoTorchId = static_cast<uint32_t>(torches.front().id);
}

void ConfigDialog::Show(Gui& gui, ZuRirovoContract::Presenter& presenter, RirovoCutParamDialog* cutParams) {
    if (!gui.BeginDialog(Title(), ImVec2(700, 600), true))
        return;
    ImVec2 pageSize;
    {
        // The large font lasts to the end of this block. The space left is measured inside it,
        // after the tab buttons have taken theirs.
        FontScope font = gui.PushFont(gui.FontSans32());
        TabButton(0, Translate("parameters"), nullptr, &configTab);
        TabButton(1, Translate("cfdAdvConfig"), nullptr, &configTab);
        pageSize = gui.GetContentRegionAvail();
    }
    if (gui.BeginPanel(9988, ImVec2(684, pageSize.y), 0)) {
        if (configTab == 0)
            ShowParametersTab(gui, presenter, cutParams);
        else
            ShowMachineConfig(presenter, pageSize.x, pageSize.y);
    }
    gui.EndPanel();
    gui.EndDialogOkCancel(
        [this, &presenter] {
            Accept(presenter);
            ImGui::CloseCurrentPopup();
        },
        [this] {
            Cancel();
            ImGui::CloseCurrentPopup();
        });
}

void ConfigDialog::ShowParametersTab(Gui& gui, ZuRirovoContract::Presenter& presenter,
                                     RirovoCutParamDialog* cutParams) {
    gui.SetColumns({200, 308});
    gui.LabeledInputFloatColumns(1, Translate("cfdJogVel"), 100, config.JogSpeedPercent, 1, 1, 100, "%%");
    gui.LabeledInputFloatColumns(2, Translate("cfdSafeHeight"), 100, config.SafeZ, 1, 0, 500, "mm");
    // Typed as 25 with a safe height of 20, this becomes 20 at the end of this method, in the same
    // frame. Lowering the safe height pulls it down in the same way.
    gui.LabeledInputFloatColumns(3, Translate("cfdAproximationHeight"), 100, config.AproximationHeight, 1, 0, 500,
                                 "mm");
    gui.LabeledInputFloatColumns(4, Translate("cfdThcVel"), 100, config.ThcSpeedPercent, 0, 1, 100, "%%");
    gui.LabeledInputFloatColumns(5, Translate("cfdMinSpeedThc"), 100, config.ThcFeedMinPercent, 0, 10, 100, "%%");
    gui.LabeledInputFloatColumns(6, Translate("cfdNpThreshold"), 100, config.NearestPointThreshold, 0, 1, 100,
                                 "mm");
    gui.LabeledCheckboxColumns(7, Translate("cfdSoftLimitEnable"), config.SoftLimitsOn);
    int source = static_cast<int>(config.RirovoSourceId);
    if (gui.LabeledKeyedCombo(7, Translate("cfdPSource"), 200, source, presenter.GetRirovoSystems(), 8))
        PickSource(presenter, source);
    // Read only after the source combo, since PickSource may just have replaced the torch id.
    int torch = static_cast<int>(config.RirovoTorchId);
    if (gui.LabeledKeyedCombo(8, Translate("cfdPTorch"), 200, torch,
                              presenter.GetRirovoTorches(static_cast<int32_t>(config.RirovoSourceId)), 3))
        config.RirovoTorchId = static_cast<uint32_t>(torch);
    ImGui::Columns(1, nullptr, true);
    if (ImGui::Button(Translate("cfdImportRirovoParameters")))
        gui.OpenConfirmDialog(1);
    // The null test comes last, so the import runs without a cut parameter dialog too, and Load
    // follows only an import that succeeded.
    if (gui.ConfirmDialog(Translate("cfdImportConfirm"), 1) &&
        presenter.ImportBuiltinRirovoChart(static_cast<int32_t>(config.RirovoTorchId)) && cutParams != nullptr)
        cutParams->Load();
    // The approach height never stays above the safe height.
    if (config.SafeZ < config.AproximationHeight)
        config.AproximationHeight = config.SafeZ;
}

void ConfigDialog::ShowMachineConfig(ZuMainContract::Presenter& presenter, float width, float height) {
    // Refreshed from the nanoseconds in `config` before any page is drawn: 2500 ns shows as 2.5
    // us.
    pulseDurationUs = static_cast<float>(config.StepPulseDurationNS) / 1000.0f;
    pulseDelayUs = static_cast<float>(config.StepDirDelayNS) / 1000.0f;
    if (locked) {
        ImGui::Dummy(ImVec2(width / 2, height / 6));
        ImGui::NewLine();
        ImGui::SameLine(100, -1);
        // The limit of 63 matches the password field in ShowOthersConfig, so what can be set there
        // can be typed here.
        LabeledInputText(Translate("cfdPasswd"), kLabelWidth, kFieldWidth, unlockEntry, 63);
        ImGui::SameLine();
        ImGui::Dummy(ImVec2(20, 1));
        ImGui::SameLine();
        if (ImGui::Button(Translate("cfdUnlock")))
            TryUnlock(presenter);
        return;
    }
    // Names and pages are matched by position: three pages, six axes and three more make twelve of
    // each. A new page needs its entry at the same place in both lists.
    std::vector<std::string> names{Translate("general"), Translate("inputs"), Translate("outputs"),
                                   Translate("axisX"),   Translate("axisY"),  Translate("axisZ"),
                                   Translate("axisA"),   Translate("axisB"),  Translate("axisC"),
                                   "THC",                Translate("Encoders"), Translate("others")};
    std::vector<std::function<void()>> pages{
        [this] { ShowGeneralConfig(); },
        [this] { ShowInputsConfig(); },
        [this] { ShowOutputsConfig(); },
    };
    // `axis` is captured by value so that each page keeps its own number after the loop has moved
    // on.
    for (int axis = 0; axis < 6; ++axis)
        pages.push_back([this, axis] { ShowAxisConfig(axis, kLabelWidth, kFieldWidth); });
    pages.push_back([this] { ShowThcConfig(); });
    pages.push_back([this] { ShowEncodersConfig(); });
    pages.push_back([this] { ShowOthersConfig(); });
    VerticalTabs(std::move(names), std::move(pages), 0.2f, &configPageIndex);
}
