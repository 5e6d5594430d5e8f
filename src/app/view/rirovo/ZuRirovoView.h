#pragma once
// The plasma and oxy-fuel cutting screen: the generic main view with the
// screen's panels drawn over the 3-D table in one fixed order every drawn
// frame (menu bar, read-outs, gauges, command row, toolbar, switches,
// indicators, jog pad, status bar, then the windows), its keys, and the
// oxy-fuel countdown. The panels live in their own classes; this class binds
// them to the generic view's commands and dialogs (MainScreenActions).
//
// Thread rule: GUI thread only, like ZuCncView (whose change listener is the
// only entry from another thread).
// Failure rule: as ZuCncView; the panels report nothing of their own, the
// presenter reports refused commands.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/dialogs/ConfigDialog.h"
#include "app/dialogs/CutParamDialog.h"
#include "app/presenter/ZuRirovoContract.h"
#include "app/view/ZuCncView.h"
#include "app/view/rirovo/CommandPanel.h"
#include "app/view/rirovo/ControlPanels.h"
#include "app/view/rirovo/KeyCommands.h"
#include "app/view/rirovo/MainScreenActions.h"
#include "app/view/rirovo/MenuBar.h"
#include "app/view/rirovo/PreheatPanel.h"
#include "app/view/rirovo/ReadoutPanels.h"
#include "shell/PanelLayout.h"

class ZuRirovoView : public ZuCncView, public virtual ZuRirovoContract::View, public MainScreenActions {
public:
    // presenter: both contracts through one object (the plasma presenter).
    // clockMs: a steady clock in milliseconds; the platform's by default.
    explicit ZuRirovoView(ZuRirovoContract::Presenter* presenter, std::function<uint64_t()> clockMs = {});
    ~ZuRirovoView() override;

    // ---- The screen's panels, in their fixed order ------------------------------
    virtual void ShowCommandPanel(const PanelRect& rect);
    virtual bool ShowStartOptions();
    virtual void ShowToolbar(const PanelRect& rect);
    virtual bool ShowVoltageGraph(const PanelRect& rect);
    virtual void ShowDros(const PanelRect& rect);
    virtual void ShowGauges(const PanelRect& rect);
    virtual void ShowIndicators(const PanelRect& rect);
    virtual void ShowSwitches(const PanelRect& rect);
    virtual void ShowStatusBar(const PanelRect& rect);
    virtual void UpdateOxyPreheat(int width, int height);
    virtual PreheatChoice ShowPreheatDialog(int width, int height, float remainingSeconds);
    // Starts from a start option's point (StartOption); used by the options
    // popup and key F2.
    bool StartFrom(int32_t option);

    // ---- ZuCncView operations this screen changes ---------------------------------
    void Draw() override;
    void OnStart() override;
    void SetOrigin(AxisMask mask) override;
    void OpenHelp() override;
    void ShowHelp() override;
    void ShowMenuBar(int32_t width, bool voltageGraphShown) override;
    void OnKeyPressed(AppKey key, bool modifier, bool fast) override;
    void OnKeyReleased(AppKey key, bool modifier, bool fast) override;
    void OpenFile(const std::string& path, bool loaderFlag) override;
    void SetErrortMessage(const std::string& text) override;
    void ShowConfigDialog(MachineConfig& config) override;
    void ShowStatistics() override;

    // ---- MainScreenActions -----------------------------------------------------------
    bool IsIdle() override { return ZuCncView::IsIdle(); }
    bool IsConnected() override { return ZuCncView::IsConnected(); }
    bool IsDisconnected() override { return ZuCncView::IsDisconnected(); }
    bool IsServoOn() override { return ZuCncView::IsServoOn(); }
    bool IsEmergencyStop() override { return ZuCncView::IsEmergencyStop(); }
    bool AllAxesReferenced() override { return ZuCncView::AllAxesReferenced(); }
    std::string StopFaultText() override { return ZuCncView::StopFaultText(); }
    float Width() override { return ZuCncView::Width(); }
    float Height() override { return ZuCncView::Height(); }
    float BlinkFactor() override { return blinkFactor; }
    bool KeyboardEnabled() override { return true; }
    bool IsDrawingProgram() override { return IsBuildingDrawing(); }
    bool StartCycle(const Position* start) override;
    void MotionStop() override { ZuCncView::MotionStop(); }
    void OpenManualCut() override { ZuCncView::OpenManualCut(); }
    void GoToOrigin() override { ZuCncView::GoToOrigin(); }
    void Align() override { ZuCncView::Align(); }
    void OpenLoadDialog() override { ZuCncView::OpenLoadDialog(); }
    void Reference() override { ZuCncView::Reference(); }
    void Reset() override { ZuCncView::Reset(); }
    void SetErrorCode(ErrorCode code) override { ZuCncView::SetErrorCode(code); }
    void ShowMessage(const std::string& text) override { SetErrortMessage(text); }
    void RequestLeave() override { leaveRequested = true; }
    void OpenStatistics() override { statisticsOpen = true; }
    void OpenDiagnostics() override { diagnosticsOpen = true; }
    void OpenConfigDialog() override;
    void ReloadCutCharts() override;
    void GenericKeyPressed(AppKey key, bool ctrl, bool shift) override { ZuCncView::OnKeyPressed(key, ctrl, shift); }
    void GenericKeyReleased(AppKey key, bool ctrl, bool shift) override {
        ZuCncView::OnKeyReleased(key, ctrl, shift);
    }
    void DrawLoadDialog() override { ShowLoadDialog(); }
    void DrawManualCutDialog() override { ShowManualCutDialog(); }
    void DrawReferenceDialog() override { ShowReferenceDialog(); }
    void DrawSaveDialog() override { ShowSaveDialog(); }
    void DrawConfigDialog() override { ShowConfigDialog(machineConfig); }
    void DrawDebugInfo() override { ShowDebugInfo(); }
    void DrawDiagnostics() override;
    void DrawStatistics() override;
    void DrawCutChartEditor() override { cutParamDialog.Show(); }
    void DrawWizards() override { ShowWizards(); }

    bool helpOpen = false;

protected:
    ZuRirovoContract::Presenter* rirovoPresenter;  // not owned
    RirovoCutParamDialog cutParamDialog;  // the toolbar's cut-chart editor
    ConfigDialog configDialog;            // the menu's configuration popup
    PanelLayout layout;
    bool frameResized = false;  // the layout changed in this frame: floating windows are placed again
    CommandPanel commands;
    KeyCommands keys;
    MenuBar menuBar;
    ControlPanels controls;
    ReadoutPanels readouts;
    PreheatPanel preheat;

private:
    uint32_t errorsReported = 0;  // messages the presenter sent, to see a refused start
};
