#include "app/view/rirovo/ControlPanels.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/presenter/ZuRirovoContract.h"
#include "app/view/rirovo/MainScreenActions.h"
#include "app/view/rirovo/PanelWindow.h"
#include "app/view/rirovo/MachineCodes.h"
#include "core/Translation.h"
#include "gui/Fields.h"

namespace {

// Switch labels shrink no further than this share of their font's size.
constexpr float kSmallestLabelScale = 0.6f;

// A tooltip without a background of its own, over the table.
void ClearTooltip(const std::function<void()>& body) {
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginTooltip();
    body();
    ImGui::EndTooltip();
    ImGui::PopStyleColor();
}
}  // namespace

ControlPanels::ControlPanels(Gui& gui_, ZuRirovoContract::Presenter& presenter_, MainScreenActions& actions_,
                             std::function<uint64_t()> clockMs_)
    : gui(gui_), presenter(presenter_), actions(actions_), clockMs(std::move(clockMs_)) {}

void ControlPanels::ShowToolbar(const PanelRect& rect) {
    bool torchOn = presenter.IsTorchOn();
    const WindowScope window = BeginPanelWindow(gui, "Toolbar2", rect);
    const FontScope font = gui.PushFont(gui.FontSans22());
    const auto [cutW, cutH] = gui.GetTextureSize(GuiTexture::CutParam);
    if (gui.ImageButton(GuiTexture::CutParam, cutW, cutH))
        ImGui::OpenPopup(Translate("cutParmDlg"));
    if (ImGui::IsItemHovered()) {
        ClearTooltip([this] {
            ImGui::PushFont(gui.FontMono16());
            constexpr int kLabelWidth = 170;
            if (presenter.GetMachineMode() == ModeCode(MachineModes::Vavere))
                LabeledText(Translate("cpdVolts"), kLabelWidth, "%3.1f volts",
                            static_cast<double>(presenter.GetSetPointVoltage()));
            LabeledText(Translate("cpdPierceHeight"), kLabelWidth, "%3.1f mm",
                        static_cast<double>(presenter.GetPierceHeight()));
            LabeledText(Translate("cpdCutHeight"), kLabelWidth, "%3.1f mm",
                        static_cast<double>(presenter.GetCuttingHeight()));
            LabeledText(Translate("cpdPierceTime"), kLabelWidth, "%3.1f sec",
                        static_cast<double>(presenter.GetPierceTime()));
            ImGui::PopFont();
        });
    }
    actions.DrawCutChartEditor();
    ImGui::Dummy(ImVec2(24, 4));

    const int torchTexture = torchOn ? GuiTexture::TorchOn : GuiTexture::Torch;
    const auto [torchW, torchH] = gui.GetTextureSize(torchTexture);
    // Every click reaches the presenter, which says why when it cannot act
    // (no link, the drives off, the machine running); the next frame shows
    // the real torch state again.
    if (gui.ImageToggle("##torch", torchTexture, &torchOn, ImVec2(torchW, torchH)))
        presenter.SetTorch(torchOn);
    if (ImGui::IsItemHovered())
        ClearTooltip([] { ImGui::Text("%s", Translate("torchOnOff")); });
    ImGui::Dummy(ImVec2(24, 4));

    const auto [wizW, wizH] = gui.GetTextureSize(GuiTexture::Config);
    if (gui.ImageButton(GuiTexture::Config, wizW, wizH))
        ImGui::OpenPopup("###Wizards");  // the wizard picker's id, whatever its title's language
    if (ImGui::IsItemHovered())
        ClearTooltip([] { ImGui::Text("%s", Translate("wizard")); });
    actions.DrawWizards();
}

void ControlPanels::ShowSwitches(const PanelRect& rect) {
    using P = ZuMainContract::Presenter;
    struct Switch {
        const char* key;
        bool rirovoOnly;
        bool (*get)(P&);
        void (*set)(P&, bool);
    };
    static constexpr Switch kSwitches[] = {
        {"tbTHC", true, [](P& p) { return p.GetThcEnabled(); }, [](P& p, bool on) { p.SetThcEnabled(on); }},
        {"tbTouch", true, [](P& p) { return p.GetTouchSensorEnabled(); },
         [](P& p, bool on) { p.SetTouchSensorEnabled(on); }},
        {"tbLaser", false, [](P& p) { return p.GetLaserEnabled(); }, [](P& p, bool on) { p.SetLaserEnabled(on); }},
        {"tbSimulation", false, [](P& p) { return p.GetSimulationMode(); },
         [](P& p, bool on) { p.SetSimulationMode(on); }},
        {"tbKerf", false, [](P& p) { return p.GetKerfEnable(); }, [](P& p, bool on) { p.SetKerfEnable(on); }},
        {"tbServoOn", false, [](P& p) { return p.GetServoOn(); }, [](P& p, bool on) { p.SetServoOn(on); }},
    };
    constexpr size_t kCount = std::size(kSwitches);
    constexpr size_t kServo = kCount - 1;
    std::array<bool, kCount> states{};
    for (size_t i = 0; i < kCount; ++i)
        states[i] = kSwitches[i].get(presenter);

    // A servo request the board has not followed yet is sent again, a bounded
    // number of times, without holding up the frame.
    if (servo.ResendDue(states[kServo], clockMs()))
        presenter.SetServoOn(servo.RequestedState());

    const bool rirovo = presenter.GetMachineMode() == ModeCode(MachineModes::Vavere);
    const WindowScope window = BeginPanelWindow(gui, "Switches", rect);
    const FontScope font = gui.PushFont(gui.FontSans22());
    const float width = ImGui::GetContentRegionAvail().x;
    const auto [imageWidth, height] = gui.GetTextureSize(GuiTexture::SwitchOn);
    // The column is narrow: when the widest label does not fit beside the
    // switch image, all labels shrink together until it does (not below a
    // size that stays readable).
    float widest = 0.0f;
    for (const Switch& s : kSwitches) {
        if (!s.rirovoOnly || rirovo)
            widest = std::max(widest, ImGui::CalcTextSize(Translate(s.key)).x);
    }
    const float room = width - imageWidth - ImGui::GetStyle().ItemInnerSpacing.x;
    const float scale = widest > room ? std::max(room / widest, kSmallestLabelScale) : 1.0f;
    ImGui::SetWindowFontScale(scale);
    for (size_t i = 0; i < kCount; ++i) {
        const Switch& s = kSwitches[i];
        if (s.rirovoOnly && !rirovo)
            continue;
        const int texture = states[i] ? GuiTexture::SwitchOn : GuiTexture::SwitchOff;
        if (gui.ImageToggle(Translate(s.key), texture, &states[i], ImVec2(width, height))) {
            s.set(presenter, states[i]);
            if (i == kServo)
                servo.Requested(states[i], clockMs());
        }
    }
    ImGui::SetWindowFontScale(1.0f);
}
