#include "app/view/rirovo/ReadoutPanels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/presenter/ZuRirovoContract.h"
#include "app/view/rirovo/MainScreenActions.h"
#include "app/view/rirovo/OverrideSteps.h"
#include "app/view/rirovo/PanelWindow.h"
#include "app/view/rirovo/MachineCodes.h"
#include "core/Log.h"
#include "core/MotionTypes.h"
#include "core/Translation.h"
#include "gui/Gauges.h"
#include "gui/GuiColors.h"

namespace {
constexpr float kArcVolts = 30.0f;
constexpr float kLeastDialHeight = 64.0f;

ImVec4 Rgba(float r, float g, float b, float a) { return ImVec4(r, g, b, a); }

// What the board has not refreshed is drawn faint: the operator must not
// take a last value (a position, a lit arc) for the machine's present state.
constexpr float kStaleAlpha = 0.35f;
// The value text of a dial or gauge whose value is not known.
constexpr const char* kNoValue = "---";

// Draws what follows faint while the read-outs are stale.
class StaleScope {
public:
    explicit StaleScope(bool stale) : pushed(stale) {
        if (pushed)
            ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * kStaleAlpha);
    }
    ~StaleScope() {
        if (pushed)
            ImGui::PopStyleVar();
    }
    StaleScope(const StaleScope&) = delete;
    StaleScope& operator=(const StaleScope&) = delete;

private:
    bool pushed;
};
}  // namespace

ReadoutPanels::ReadoutPanels(Gui& gui_, ZuRirovoContract::Presenter& presenter_, MainScreenActions& actions_)
    : gui(gui_), presenter(presenter_), actions(actions_) {}

void ReadoutPanels::ShowDros(const PanelRect& rect) {
    const bool laser = presenter.GetLaserEnabled();
    const Position position = presenter.GetToolPosition();
    if (droMask == 0)
        droMask = DroAxisMask(presenter.GetDROAxisList());
    const WindowScope window = BeginPanelWindow(gui, "DROs", rect);
    const FontScope font = gui.PushFont(droMask == kDroAxesXY ? gui.FontMono40() : gui.FontMono22());
    // The last position the board gave stays readable, but faint.
    const StaleScope stale(!actions.IsConnected());
    if (laser)
        ImGui::PushStyleColor(ImGuiCol_Text, GetAppColor(GuiColor::LaserOnColor));
    static constexpr const char* kLetters[kDroAxisCount] = {"X", "Y", "Z", "A", "B"};
    for (int axis = 0; axis < kDroAxisCount; ++axis) {
        if ((droMask & (1 << axis)) == 0)
            continue;
        char line[32];
        std::snprintf(line, sizeof line, "%s%7.1f ", kLetters[axis], static_cast<double>(position[axis]));
        ImGui::Text("%s", line);
    }
    if (laser)
        ImGui::PopStyleColor();
}

void ReadoutPanels::ZButton(int texture, bool up, bool enabled, bool executing, float cursorX, bool newLine) {
    if (newLine)
        ImGui::NewLine();
    ImGui::SameLine(cursorX, 15.0f);
    const auto [w, h] = gui.GetTextureSize(texture);
    bool held = false;
    const ZJog mine = up ? ZJog::Up : ZJog::Down;
    if (gui.ImageHoldButton(texture, texture, &held, enabled, w, h)) {
        if (executing) {
            // Raising has no limit; lowering stops at the floor.
            if (held) {
                const float volts = presenter.GetSetPointVoltage();
                presenter.SetSetPointVoltage(up ? RaiseSetPoint(volts) : LowerSetPoint(volts));
            }
        } else if (held) {
            presenter.CmdJog(kAxisZ, up ? JogDirection::Plus : JogDirection::Minus, false);
            zJog = mine;
        } else {
            presenter.CmdJogOff(kAxisZ);
            zJog = ZJog::None;
        }
    } else if (!held && zJog == mine) {
        presenter.CmdJogOff(kAxisZ);
        zJog = ZJog::None;
    }
}

void ReadoutPanels::ShowGauges(const PanelRect& rect) {
    // Without the board the feed and the arc are not known: the needles rest
    // and the values read "---"; the torch height is the last one, faint.
    const bool fresh = actions.IsConnected();
    const float toolZ = presenter.GetToolPosition().z;
    const float feed = fresh ? presenter.GetCurrentFeedRate() : 0.0f;
    const float measured = fresh ? presenter.GetCurrentVoltage() : 0.0f;
    const float volts = measured > kArcVolts ? measured : 0.0f;
    const float setPoint = presenter.GetSetPointVoltage();
    const int32_t state = presenter.GetMotionState();
    const bool enabled =
        actions.IsConnected() && (state == StateCode(MotionStates::Idle) || state == StateCode(MotionStates::Jog) ||
                                  state == StateCode(MotionStates::Execute));
    const bool executing = state == StateCode(MotionStates::Execute);
    const bool rirovo = presenter.GetMachineMode() == ModeCode(MachineModes::Vavere);

    const WindowScope window = BeginPanelWindow(gui, "Guages", rect);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float w = std::trunc(avail.x);
    // On a low screen the dials give up height so that the torch-height
    // gauge keeps a readable scale between the two Z buttons.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float dials = rirovo ? 2.0f : 1.0f;
    // What is not dial: the labels of the dials and the slider, the two Z
    // buttons with their frames, the spacer and the gaps.
    const float labels = (dials + 1.0f) * ImGui::GetTextLineHeightWithSpacing();
    const float buttons = 2.0f * (gui.GetTextureSize(GuiTexture::ZUp).second + 2.0f * ImGui::GetStyle().FramePadding.y) +
                          20.0f + 5.0f + 8.0f * spacing + labels;
    const float dialRoom = (avail.y - buttons - LeastHeightGauge()) / (dials + 0.25f);
    const float h = std::trunc(std::max(std::min(w * 0.8f, dialRoom), kLeastDialHeight));
    const char* valueFormat = fresh ? "%.0f" : kNoValue;
    {
        const StaleScope stale(!fresh);
        if (rirovo) {
            char label[32];
            std::snprintf(label, sizeof label, "Volts %.1f", static_cast<double>(setPoint));
            DialGauge(label, volts, 0, 200, ImVec2(w, h), valueFormat, 1.0f - setPoint / 200.0f, 0.1f);
        }
        DialGauge("Feed Rate", feed, 0, 10000, ImVec2(w, h), valueFormat, 0, 0);
    }
    float override = presenter.GetFeedRateOverride();
    if (FeedOverrideSlider("FRO %", &override, kFeedOverrideMinPercent, kFeedOverrideMaxPercent, ImVec2(w, h * 0.25f), "%3.f"))
        presenter.SetFeedRateOverride(override);
    ImGui::Dummy(ImVec2(w, 5));
    const auto [zWidth, zHeight] = gui.GetTextureSize(GuiTexture::ZUp);
    const float x = (w - zWidth) / 3.0f;
    // The torch-height scale needs room for a few labels to be read. Where the
    // column is too short for that with a Z button above and one below it,
    // both buttons stand side by side under the gauge.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float buttonRow = zHeight + 2.0f * style.FramePadding.y + style.ItemSpacing.y;
    const float stackedGauge = std::trunc(ImGui::GetContentRegionAvail().y - buttonRow) -
                               gui.GetTextureSize(GuiTexture::ZDown).second - 20.0f;
    const bool buttonsBelow = stackedGauge < LeastHeightGauge();
    if (!buttonsBelow)
        ZButton(GuiTexture::ZUp, true, enabled, executing, x, true);

    std::vector<float> heights{toolZ};
    if (rirovo) {
        heights.push_back(presenter.GetPierceHeight());
        heights.push_back(presenter.GetCuttingHeight());
        heights.push_back(presenter.GetAproximationHeight());
    } else {
        // Oxy-fuel heights are set above the plate top.
        const float plate = presenter.GetPlateTopZ();
        heights.push_back(plate);
        heights.push_back(plate + presenter.GetOxyCutPierceHeight());
        heights.push_back(plate + presenter.GetOxyCutCuttingHeight());
        heights.push_back(plate + presenter.GetOxyCutPreHeatHeight());
    }
    const HeightScale scale = HeightScaleFor(presenter.GetSafeZ());
    const float gaugeHeight = std::trunc(ImGui::GetContentRegionAvail().y) -
                              gui.GetTextureSize(GuiTexture::ZDown).second - 20.0f;
    {
        const StaleScope stale(!fresh);
        VerticalGauge(fresh ? "%.1f" : kNoValue, heights, 0, scale.maximum, ImVec2(w, gaugeHeight), scale.tickStep);
    }
    if (buttonsBelow) {
        // Centred as a pair, the frame padding of each image button between them.
        const float pair = 2.0f * (zWidth + 2.0f * style.FramePadding.x) + style.ItemSpacing.x;
        const float left = std::max(0.0f, (w - pair) * 0.5f) - 15.0f + style.WindowPadding.x;
        ZButton(GuiTexture::ZUp, true, enabled, executing, left, true);
        ZButton(GuiTexture::ZDown, false, enabled, executing, left + pair - zWidth - 2.0f * style.FramePadding.x, false);
    } else {
        ZButton(GuiTexture::ZDown, false, enabled, executing, x, true);
    }
}

float ReadoutPanels::LeastHeightGauge() {
    // A scale of four label lines: its two ends and a label or two between
    // them stay readable, with the room above the scale and the value under it.
    const float line = ImGui::GetTextLineHeight();
    const float padding = ImGui::GetStyle().FramePadding.y;
    return 4.4f * line + 5.0f * padding + line + std::max(5.0f * padding, line + 4.0f);
}

void ReadoutPanels::ShowIndicators(const PanelRect& rect) {
    const WindowScope window = BeginPanelWindow(gui, "Indicators", rect);
    const FontScope font = gui.PushFont(gui.FontSans22());
    const float w = std::trunc(ImGui::GetContentRegionAvail().x);
    // Inputs the board has not reported are neither on nor off: all are
    // drawn unlit and faint, never a last "arc good".
    const bool fresh = actions.IsConnected();
    const StaleScope stale(!fresh);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 2));
    const ImVec2 size(w, 32);
    const ImVec4 info = GetAppColor(GuiColor::IndicatorInfoColor);
    const ImVec4 fault = GetAppColor(GuiColor::IndicatorFaultColor);
    Indicator(Translate("indTouch"), info, size, fresh && presenter.IsProbeInputActive(), 0);
    Indicator(Translate("indColision"), fault, size, fresh && presenter.IsCollisionInputActive(), 0);
    // A burning arc is good news: it lights in the info colour, not the fault's.
    if (presenter.GetMachineMode() == ModeCode(MachineModes::Vavere))
        Indicator(Translate("indArcOk"), info, size, fresh && presenter.GetArcOnState(), 0);
    else
        Indicator(Translate("indStartWait"), fault, size, fresh && presenter.GetArcWait() != 0, 0);
    Indicator(Translate("indLimit"), fault, size, fresh && presenter.IsLimitActive(), 0);
    ImGui::PopStyleVar();
}

bool ReadoutPanels::ShowVoltageGraph(const PanelRect& rect) {
    // No arc is known without the board: the history runs out.
    const float volts = actions.IsConnected() ? presenter.GetCurrentVoltage() : 0.0f;
    if (!voltage.Add(volts))
        return false;
    const WindowScope window = BeginPanelWindow(gui, "Voltage Graph", rect);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, Rgba(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_PlotLines, Rgba(1, 1, 1, 0.5f));
    char overlay[32];
    std::snprintf(overlay, sizeof overlay, "Volts %3.1f", static_cast<double>(volts));
    ImGui::PlotLines("", voltage.Samples(), VoltageHistory::kSamples, 0, overlay, 0.0f, 220.0f,
                     ImGui::GetContentRegionAvail());
    ImGui::PopStyleColor(2);
    return true;
}

void ReadoutPanels::ShowStatusBar(const PanelRect& rect) {
    const WindowScope window = BeginPanelWindow(gui, "StatusBar", rect);
    const float avail = ImGui::GetContentRegionAvail().x;
    const int32_t state = presenter.GetMotionState();
    StatusFacts facts{state, true, true, false, true, false};
    // Without a link, or in an emergency stop, the state's line is all there
    // is to say; only then are the other facts asked.
    if (state != StateCode(MotionStates::Init) && state != StateCode(MotionStates::Disconnected) &&
        state != StateCode(MotionStates::EmergencyStop)) {
        facts.servoOn = presenter.GetServoOn();
        facts.referenced = facts.servoOn && presenter.AreAxesReferenced();
        facts.programLoaded = facts.referenced && !presenter.GetProgramFileName().empty();
        facts.originSet = !facts.programLoaded || presenter.IsOriginSet();
        facts.startPrepared = presenter.IsCycleStartPrepared();
    }
    facts.restoringWork = presenter.IsWorkRestoreRunning();
    facts.drawingProgram = actions.IsDrawingProgram();
    struct Look {
        const char* key;  // null: the stop fault's text
        ImVec4 colour;
    };
    // Every line is read from a step back: the normal states in the theme's
    // full text colour, the ones that need the operator in yellow, the fault
    // in red.
    const ImVec4 warning(1, 1, 0, 1);
    ImVec4 plain = GetAppColor(GuiColor::Text);
    plain.w = 1.0f;
    const Look looks[kStatusLineCount] = {
        {"statusDisconected", warning}, {"statusDisconected", warning}, {"statusIdle", plain},
        {"statusReferencing", plain}, {"statusJog", plain}, {"statusExecuting", plain},
        {"statusStopped", plain}, {nullptr, Rgba(1, 0, 0, 1)}, {"msgOffline", warning},
        {"msgOriginNotSet", warning}, {"msgNotReferenced", warning}, {"statusPreparing", plain},
        {"statusRestoring", plain}, {"statusDrawing", plain},
    };
    const Look& look = looks[static_cast<int32_t>(StatusLineFor(facts))];
    const FontScope font = gui.PushFont(gui.FontSans32());
    const std::string text = look.key != nullptr ? std::string(Translate(look.key)) : actions.StopFaultText();
    // The log keeps each line the operator was shown, so that a run can be
    // followed afterwards from the log alone.
    if (text != shownStatus) {
        shownStatus = text;
        LogStream() << "\nStatus: " << text << std::endl;
    }
    const float textWidth = ImGui::CalcTextSize(text.c_str()).x;
    ImGui::PushStyleColor(ImGuiCol_Text, look.colour);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - textWidth) * 0.5f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    const std::string remaining = RemainingTimeText(presenter.GetRemainingTime());
    ImGui::SameLine(avail - ImGui::CalcTextSize(remaining.c_str()).x - 50.0f);
    ImGui::Text("%s", remaining.c_str());
}
