/*
 * Binds the cutting screen's panels to the generic main view and draws one frame from them. Draw
 * refreshes the layout, renders the 3-D scene and then hands the panels their rectangles; the
 * panels act through the references to this view and the presenter that the constructor gives
 * them. Key presses go to KeyCommands, except that an open help window takes Escape. A start runs
 * from StartFrom through the free function of the same name back to StartCycle, which reads a
 * change in the message counter as a refusal.
 */
#include "app/view/rirovo/ZuRirovoView.h"

#include <GL/gl.h>

#include <utility>

#include "app/dialogs/StatusWindows.h"
#include "app/view/rirovo/StartOptions.h"
#include "app/view/rirovo/MachineCodes.h"
#include "gui/Keypad.h"
#include "platform/Clock.h"

namespace {
constexpr int kPreheatWidth = 450;
constexpr int kPreheatHeight = 300;

// Calling an empty std::function throws, so a missing clock is replaced here by the platform's
// monotonic one; a given clock is passed on unchanged.
std::function<uint64_t()> ClockOrDefault(std::function<uint64_t()> clockMs) {
    if (clockMs)
        return clockMs;
    return [] { return platform::MonotonicMs(); };
}
}  // namespace

// The panels receive references to this view while it is still under construction, so their
// constructors cannot count on a finished object. The presenter is given the view last, once the
// panels exist.
ZuRirovoView::ZuRirovoView(ZuRirovoContract::Presenter* presenter_, std::function<uint64_t()> clockMs)
    : ZuCncView(presenter_),
      rirovoPresenter(presenter_),
      cutParamDialog(presenter_),
      commands(*this, *presenter_, *this),
      keys(*presenter_, *this, commands),
      menuBar(*this, *presenter_, *this,
              [this] {
                  OpenHelp();
                  return true;
              }),
      controls(*this, *presenter_, *this, ClockOrDefault(clockMs)),
      readouts(*this, *presenter_, *this),
      preheat(*presenter_, *this, ClockOrDefault(clockMs)) {
    rirovoPresenter->SetRirovoView(this);
}

ZuRirovoView::~ZuRirovoView() = default;

void ZuRirovoView::ShowCommandPanel(const PanelRect& rect) { commands.Show(rect); }
bool ZuRirovoView::ShowStartOptions() { return commands.ShowStartOptions(); }
void ZuRirovoView::ShowToolbar(const PanelRect& rect) { controls.ShowToolbar(rect); }
bool ZuRirovoView::ShowVoltageGraph(const PanelRect& rect) { return readouts.ShowVoltageGraph(rect); }
void ZuRirovoView::ShowDros(const PanelRect& rect) { readouts.ShowDros(rect); }
void ZuRirovoView::ShowGauges(const PanelRect& rect) { readouts.ShowGauges(rect); }
void ZuRirovoView::ShowIndicators(const PanelRect& rect) { readouts.ShowIndicators(rect); }
void ZuRirovoView::ShowSwitches(const PanelRect& rect) { controls.ShowSwitches(rect); }
void ZuRirovoView::ShowStatusBar(const PanelRect& rect) { readouts.ShowStatusBar(rect); }

void ZuRirovoView::UpdateOxyPreheat(int width, int height) {
    // The dialog is drawn through the virtual ShowPreheatDialog, so a derived view can replace it;
    // the choice made there goes back to the countdown as the callback's result.
    preheat.Update(width, height, [this](int w, int h, const PreheatCountdown::Frame& frame) {
        return ShowPreheatDialog(w, h, frame.remainingSeconds);
    });
}

PreheatChoice ZuRirovoView::ShowPreheatDialog(int width, int height, float remainingSeconds) {
    const PreheatCountdown& countdown = preheat.Countdown();
    const bool piercing = countdown.State() == PreheatState::Piercing;
    // While piercing, the last flag is false whatever Held says; otherwise it is true unless the
    // countdown is held.
    return ::ShowPreheatDialog(*this, width, height, remainingSeconds, piercing, !piercing && !countdown.Held());
}

// Without the leading :: the name would find this one-argument member instead of the free
// function, and the call would not compile.
bool ZuRirovoView::StartFrom(int32_t option) { return ::StartFrom(*rirovoPresenter, *this, option); }

bool ZuRirovoView::StartCycle(const Position* start) {
    // The presenter reports a refused start as a message while the call runs.
    const uint32_t before = errorsReported;
    CycleStart(start);
    // The test for equality still works when the unsigned counter wraps. Any message that arrives
    // during the call counts as a refusal, whatever its cause.
    return errorsReported == before;
}

void ZuRirovoView::SetErrortMessage(const std::string& text) {
    ++errorsReported;
    ZuCncView::SetErrortMessage(text);
}

void ZuRirovoView::Draw() {
    // Must come first: the slots and the resized flag read further down have to match this frame's
    // window size.
    frameResized = layout.Update(ZuCncView::Width(), ZuCncView::Height());
    // A field's keypad must not hide the command row, with its stop.
    KeypadSetFloor(static_cast<float>(layout[PanelSlot::CommandPanel].y));
    GLCncScene::Draw();
    if (rirovoPresenter->GetTouchScreen())
        KeypadRender();
    // The panels lie flat over the scene, and with the depth test on, depth values left by the
    // table could hide them. It is switched on again at the end for the next frame's scene.
    glDisable(GL_DEPTH_TEST);
    // In other modes the && skips drawing the graph. The menu bar needs the result, so the graph
    // comes before it.
    const bool graphShown =
        rirovoPresenter->GetMachineMode() == ModeCode(MachineModes::Vavere) && ShowVoltageGraph(layout[PanelSlot::VoltageGraph]);
    ShowMenuBar(layout[PanelSlot::Dros].x, graphShown);
    ShowDros(layout[PanelSlot::Dros]);
    ShowGauges(layout[PanelSlot::Gauges]);
    ShowCommandPanel(layout[PanelSlot::CommandPanel]);
    ShowToolbar(layout[PanelSlot::Toolbar]);
    ShowSwitches(layout[PanelSlot::Switches]);
    ShowIndicators(layout[PanelSlot::Indicators]);
    ShowJogControls(layout[PanelSlot::JogControls]);
    ShowStatusBar(layout[PanelSlot::StatusBar]);
    ShowImportProgress();
    ShowErrorMessage();
    ShowLeaveDialog();
    DrawExtras();
    ShowProfiles(layout[PanelSlot::Profiles]);
    if (helpOpen)
        ShowHelp();
    UpdateOxyPreheat(kPreheatWidth, kPreheatHeight);
    glEnable(GL_DEPTH_TEST);
}

void ZuRirovoView::OnStart() {
    ZuCncView::OnStart();
    configDialog.InitLock(*rirovoPresenter);
    ReloadCutCharts();
}

void ZuRirovoView::ReloadCutCharts() { cutParamDialog.Load(); }

void ZuRirovoView::OpenConfigDialog() { configDialog.Open(*rirovoPresenter); }

void ZuRirovoView::ShowConfigDialog(MachineConfig& /*config*/) {
    // The dialog edits its own copy, taken when it opens.
    configDialog.Show(*this, *rirovoPresenter, &cutParamDialog);
}

void ZuRirovoView::ShowStatistics() { ::ShowStatistics(*rirovoPresenter); }

void ZuRirovoView::DrawDiagnostics() {
    ShowDiagnosticsWindow(*rirovoPresenter, diagnosticsOpen, ImVec2(ZuCncView::Width(), ZuCncView::Height()),
                          frameResized);
}

void ZuRirovoView::DrawStatistics() {
    ShowStatisticsWindow(*rirovoPresenter, statisticsOpen, ImVec2(ZuCncView::Width(), ZuCncView::Height()),
                         frameResized);
}

void ZuRirovoView::SetOrigin(AxisMask mask) {
    ZuCncView::SetOrigin(mask);
    // The presenter keeps the origin unset when the board refused the zero.
    rirovoPresenter->SetOriginSet(true);
}

void ZuRirovoView::OpenHelp() { helpOpen = true; }

void ZuRirovoView::ShowHelp() {
    KeyCommands::ShowHelp(&helpOpen, ZuCncView::Width(), ZuCncView::Height(), frameResized);
}

void ZuRirovoView::ShowMenuBar(int32_t width, bool voltageGraphShown) { menuBar.Show(width, voltageGraphShown); }

void ZuRirovoView::OnKeyPressed(AppKey key, bool modifier, bool fast) {
    // Escape is the main screen's Reset; over the help window the operator
    // means to close the window, not to reset the machine.
    if (helpOpen && key == AppKey::Escape) {
        helpOpen = false;
        return;
    }
    keys.OnKeyPressed(key, modifier, fast);
}

void ZuRirovoView::OnKeyReleased(AppKey key, bool modifier, bool fast) { keys.OnKeyReleased(key, modifier, fast); }

void ZuRirovoView::OpenFile(const std::string& path, bool loaderFlag) {
    const std::string copy = path;  // the caller's text may live in a dialog that changes it
    ZuCncView::OpenFile(copy, loaderFlag);
}
