#pragma once
// What the plasma main screen's panels and keys ask of the main view: the
// machine facts the view answers, the commands it runs, and the dialogs that
// belong to a panel (drawn from inside that panel's window, because the GUI
// library finds a popup within the window that opened it). The main view
// implements it; tests implement it with a recorder, so the panels are tested
// without a window or a 3-D scene. GUI thread only.

#include <string>

#include "app/presenter/ZuMainContract.h"
#include "core/ErrorCode.h"
#include "shell/KeyInput.h"
#include "shell/PanelLayout.h"

class MainScreenActions {
public:
    // ---- Facts -------------------------------------------------------------
    virtual bool IsIdle() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsDisconnected() = 0;
    virtual bool IsServoOn() = 0;
    virtual bool IsEmergencyStop() = 0;
    virtual bool AllAxesReferenced() = 0;
    virtual std::string StopFaultText() = 0;
    virtual float Width() = 0;   // framebuffer, pixels
    virtual float Height() = 0;  // framebuffer, pixels
    virtual float BlinkFactor() = 0;
    // The keyboard flag: releases are handled only while it is set.
    virtual bool KeyboardEnabled() = 0;
    // The table view is still making the drawing of the program it was
    // given: a large one takes many frames.
    virtual bool IsDrawingProgram() = 0;

    // ---- Commands ----------------------------------------------------------
    // Starts the program (from `start` when given); false when the presenter
    // refused the start and reported why.
    virtual bool StartCycle(const Position* start) = 0;
    virtual void MotionStop() = 0;
    virtual void OpenManualCut() = 0;
    virtual void GoToOrigin() = 0;
    virtual void SetOrigin(AxisMask mask) = 0;
    virtual void Align() = 0;
    virtual void OpenLoadDialog() = 0;
    virtual void Reference() = 0;
    virtual void Reset() = 0;
    virtual void OpenHelp() = 0;
    virtual void SetErrorCode(ErrorCode code) = 0;
    // Shows a text in the error popup (why a command cannot act now).
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void RequestLeave() = 0;
    virtual void OpenStatistics() = 0;
    virtual void OpenDiagnostics() = 0;
    // Takes a fresh copy of the machine configuration for editing and opens
    // the configuration popup (called inside the menu bar's window, which
    // draws the popup).
    virtual void OpenConfigDialog() = 0;
    // Reloads the cut-chart editor for the current machine mode.
    virtual void ReloadCutCharts() = 0;
    // The generic main view's key handling (keyboard jogging).
    virtual void GenericKeyPressed(AppKey key, bool ctrl, bool shift) = 0;
    virtual void GenericKeyReleased(AppKey key, bool ctrl, bool shift) = 0;

    // ---- Dialogs drawn inside the panel that opens them ---------------------
    virtual void DrawLoadDialog() = 0;
    virtual void DrawManualCutDialog() = 0;
    virtual void DrawReferenceDialog() = 0;
    virtual void DrawSaveDialog() = 0;
    virtual void DrawConfigDialog() = 0;
    virtual void DrawDebugInfo() = 0;
    virtual void DrawDiagnostics() = 0;
    virtual void DrawStatistics() = 0;
    virtual void DrawCutChartEditor() = 0;
    virtual void DrawWizards() = 0;

protected:
    ~MainScreenActions() = default;
};
