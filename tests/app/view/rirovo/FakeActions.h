/*
 * Stands in for the main view so that the screen's code can run without one. Questions about the
 * machine are answered from the fake presenter's state or from fields a test sets, and commands
 * become lines of text in the presenter's list. Drawing calls do nothing, so a drawn frame adds no
 * lines of its own through this class.
 */
#pragma once
// The main view's side of the screen for tests: facts a test sets, commands
// recorded as text in the presenter's call list (so one list shows the order
// across both), and a start that a test can make the presenter refuse.

#include <string>

#include "app/view/rirovo/MainScreenActions.h"
#include "FakePresenter.h"

namespace screen_test {

class FakeActions : public MainScreenActions {
public:
    // Keeps a reference and owns nothing: the presenter has to outlive this object.
    explicit FakeActions(FakePresenter& presenter_) : presenter(presenter_) {}

    bool IsIdle() override { return presenter.IsIdle(); }
    bool IsConnected() override { return presenter.IsConnected(); }
    bool IsDisconnected() override { return presenter.motionState <= 1; }  // Init or Disconnected
    bool IsServoOn() override { return presenter.servoOn; }
    bool IsEmergencyStop() override { return presenter.motionState == 7; }
    // Separate from the presenter's own flags for each axis: a test that clears those must also
    // clear this field if both are to agree.
    bool AllAxesReferenced() override { return allReferenced; }
    std::string StopFaultText() override { return "Fault text"; }
    float Width() override { return 1300; }
    float Height() override { return 768; }
    float BlinkFactor() override { return blink; }
    bool KeyboardEnabled() override { return keyboard; }
    bool IsDrawingProgram() override { return drawing; }

    bool StartCycle(const Position* start) override {
        // Recorded before the answer is given, so a refused start still shows up in the list;
        // refuseStart changes only the return value.
        presenter.CmdCycleStart(start);
        return !refuseStart;
    }
    void MotionStop() override { Record("MotionStop"); }
    void OpenManualCut() override { Record("OpenManualCut"); }
    void GoToOrigin() override { Record("GoToOrigin"); }
    // The mask is written as a decimal number, for example "SetOrigin 2" for bit 1.
    void SetOrigin(AxisMask mask) override { Record("SetOrigin " + std::to_string(mask)); }
    void Align() override { Record("Align"); }
    void OpenLoadDialog() override { Record("OpenLoadDialog"); }
    void Reference() override { Record("Reference"); }
    void Reset() override { Record("Reset"); }
    void OpenHelp() override { Record("OpenHelp"); }
    void SetErrorCode(ErrorCode code) override { Record("SetErrorCode " + std::to_string(code)); }
    void ShowMessage(const std::string& text) override { Record("ShowMessage " + text); }
    void RequestLeave() override { Record("RequestLeave"); }
    void OpenStatistics() override { Record("OpenStatistics"); }
    void OpenDiagnostics() override { Record("OpenDiagnostics"); }
    void OpenConfigDialog() override { Record("OpenConfigDialog"); }
    void ReloadCutCharts() override { Record("ReloadCutCharts"); }
    void GenericKeyPressed(AppKey key, bool ctrl, bool shift) override {
        // Modifiers are appended only when held, ctrl before shift, so with both the text ends in
        // " ctrl shift".
        Record("GenericKeyPressed " + std::to_string(static_cast<int>(key)) + (ctrl ? " ctrl" : "") +
               (shift ? " shift" : ""));
    }
    // The modifiers are left out of the text, so a test cannot tell from the list which were held
    // at the release.
    void GenericKeyReleased(AppKey key, bool, bool) override {
        Record("GenericKeyReleased " + std::to_string(static_cast<int>(key)));
    }

    void DrawLoadDialog() override {}
    void DrawManualCutDialog() override {}
    void DrawReferenceDialog() override {}
    void DrawSaveDialog() override {}
    void DrawConfigDialog() override {}
    void DrawDebugInfo() override {}
    void DrawDiagnostics() override {}
    void DrawStatistics() override {}
    void DrawCutChartEditor() override {}
    void DrawWizards() override {}

    void Record(const std::string& call) { presenter.Record(call); }

    FakePresenter& presenter;
    bool allReferenced = true;
    bool keyboard = true;
    bool drawing = false;  // the table view still makes its drawing
    bool refuseStart = false;
    float blink = 1.0f;
};

}  // namespace screen_test
