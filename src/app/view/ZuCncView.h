#pragma once
// The generic main view: the presenter's view, the 3-D table through its
// scene base, the camera and its mouse control, keyboard jogging, and the
// state its windows and dialogs share (error text, leave and exit flags, DXF
// import options, window-open flags, the configuration copy and its lock).
// It knows nothing of the machine but what the presenter tells it; every
// operator command becomes a presenter call. The plasma view derives from it.
//
// Thread rule: GUI thread only, except the change listener it registers with
// the presenter, which the controller's poll thread may call: that listener
// only stores the scene's rebuild request, and once the view is destroyed it
// no longer reaches it (see ViewListenerGate).
// Failure rule: commands report failures through the presenter; nothing here
// throws but the GUI start-up (its resources) and the scene's drawing.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/dialogs/ViewDialogs.h"
#include "app/presenter/ZuMainContract.h"
#include "app/view/JogPad.h"
#include "app/view/ScenePresenterBridge.h"
#include "app/view/ViewListenerGate.h"
#include "core/ErrorCode.h"
#include "core/GeometryTypes.h"
#include "gui/Gui.h"
#include "params/MachineConfig.h"
#include "render/Camera.h"
#include "render/CameraOrbitControl.h"
#include "render/GLCncScene.h"
#include "render/SceneSources.h"
#include "shell/JogKeys.h"
#include "shell/KeyInput.h"
#include "shell/PanelLayout.h"

class PartTreeNode;
class WizardPickerView;

// The stop-fault texts by StopFaults code (0 none, 1 emergency stop .. 8
// communication error), translated in the language in force at their first
// use; the program's entry asks for them at start so they keep that language.
inline constexpr int kStopFaultTextCount = 9;
const std::array<std::string, kStopFaultTextCount>& StopFaultTexts();
// The text of a stop-fault code; empty for a code outside the list.
std::string StopFaultTextOf(int32_t code);

// Brightness of blinking panels in drawn frame `frame` of a blink of
// `period` frames: 1, dipping to 0.75 around the middle of the period.
float BlinkFactor(uint32_t frame, int32_t period);

// The table framed at start, before any program: 2000 x 2000 mm.
inline constexpr float kDefaultTableSizeMm = 2000.0f;
// Every axis but Z (X, Y, A, B, C): what setting the origin touches when no
// axis is named.
inline constexpr AxisMask kOriginAxesWithoutZ = 59;

class ZuCncView : public Gui, public GLCncScene, public SceneView, public virtual ZuMainContract::View {
public:
    // Registers itself with the presenter as its view and as a change listener.
    explicit ZuCncView(ZuMainContract::Presenter* presenter);
    // Closes the listener gate first: from then on the presenter's listener
    // (on any thread) returns without touching this view.
    ~ZuCncView() override;
    ZuCncView(const ZuCncView&) = delete;
    ZuCncView& operator=(const ZuCncView&) = delete;

    // ---- Virtual operations, in their fixed order ---------------------------
    // Configuration dialog; nothing here (the plasma view draws it).
    virtual void ShowConfigDialog(MachineConfig& config);
    // The shape-wizard picker, drawn while its popup is open.
    virtual void ShowWizards();
    // Shows the code's text in the error popup.
    virtual void SetErrorCode(ErrorCode code);
    // Every axis of the home order referenced (true for an empty order).
    virtual bool AllAxesReferenced();
    virtual void OpenLoadDialog();
    // start: the point to run from, or null for the program's beginning.
    virtual void CycleStart(const Position* start);
    virtual void MotionStop();
    virtual void RewindProgram();
    virtual void GoToOrigin();
    // mask 0 sets every axis but Z.
    virtual void SetOrigin(AxisMask mask);
    virtual void ClearOrigin();
    virtual void Align();
    // Opens the reference dialog.
    virtual void Reference();
    virtual void Reset();
    // False, sending nothing, while the servo is off.
    virtual bool StartJog(int32_t axis, JogDirection direction, bool fast);
    virtual bool StopJog(int32_t axis, JogDirection direction);
    // reverse: backwards along the cut path. False while the servo is off.
    virtual bool StartProgramJog(bool reverse);
    virtual bool StopProgramJog();
    virtual void OpenHelp() = 0;
    virtual void OpenManualCut();
    // GUI start-up, presenter start, first framing, configuration lock.
    virtual void OnStart();
    // Stores the parameters.
    virtual void OnShutdown();
    // Per-frame hook; nothing here.
    virtual void DrawExtras();
    // The menu bar across `width` pixels; nothing here.
    virtual void ShowMenuBar(int32_t width, bool voltageGraphShown);
    // Nothing opens the debug window; draws nothing.
    virtual void ShowDebugInfo();
    virtual void ShowJogControls(const PanelRect& rect);
    virtual void ShowLoadDialog();
    virtual void ShowSaveDialog();
    virtual void ShowErrorMessage();
    // While a DXF import or a program load runs: a modal window naming the
    // file, with a Cancel button; while the work is saved, one saying so.
    // The frames go on being drawn behind it.
    void ShowImportProgress();
    virtual void ShowLeaveDialog();
    // After the leave dialog: the save as the program leaves, and the
    // save-failed dialog while it failed.
    void SaveBeforeLeaving();
    void TrySaveBeforeLeaving();
    virtual void ShowReferenceDialog();
    virtual void ShowManualCutDialog();
    virtual void ShowMachineConfig(MachineConfig& config, const ImVec2& size);
    // Nothing here (the plasma view's statistics window).
    virtual void ShowStatistics();
    virtual void ShowAxisConfig(MachineConfig& config, int32_t axis);
    virtual void ShowProfiles(const PanelRect& rect);
    virtual void ShowHelp() = 0;
    // Theme, fonts and textures; once, before the presenter starts.
    virtual void InitGui();
    virtual std::string StopFaultText();
    // Keyboard jogging; modifier is control, fast is shift.
    virtual void OnKeyPressed(AppKey key, bool modifier, bool fast);
    virtual void OnKeyReleased(AppKey key, bool modifier, bool fast);
    // A ".dxf" path (any letter case) is imported with the import options;
    // anything else is loaded as a program.
    virtual void OpenFile(const std::string& path, bool loaderFlag);
    virtual bool SaveProgram(const std::string& path);
    // Idle, not in emergency stop, servo on.
    virtual bool CanStart();

    // One tree row of the Profiles window; true when a check box changed.
    bool ShowProfileNode(PartTreeNode& node, int32_t number);

    // ---- The presenter's view contract ----------------------------------------
    void ZoomExtents(const Box3& bounds) override;
    void SetErrortMessage(const std::string& text) override;
    void OnAxisHomed(int32_t axis) override;
    void OnHomingDone() override;
    // Also the scene's pixel size.
    float PixelSize() override;

    // ---- Called by the application main ------------------------------------------
    void Start() { OnStart(); }
    void Shutdown() { OnShutdown(); }
    bool ExitRequested() const { return exitConfirmed; }
    // Once per drawn frame, before Render: the framebuffer size.
    void SetResolution(int32_t width, int32_t height);
    // Aspect and pixel size again from the stored framebuffer size.
    void UpdateProjection();
    // The presenter's frame work, the camera matrices, the blink factor, then
    // the scene's Draw (the plasma view's whole frame).
    void Render();
    void MouseDown(int32_t button, float x, float y);
    void MouseUp(int32_t button, float x, float y);
    // mask: bit 0 left, bit 1 middle, bit 2 right.
    void MouseMove(int32_t mask, float x, float y);
    void MouseWheel(float delta);
    void KeyPressed(AppKey key, bool modifier, bool fast) { OnKeyPressed(key, modifier, fast); }
    void KeyReleased(AppKey key, bool modifier, bool fast) { OnKeyReleased(key, modifier, fast); }
    // The window lost the keyboard: every key jog stops.
    void KeyboardLost() { jogKeys.StopAll(); }

    float Width() const { return static_cast<float>(frameWidth); }
    float Height() const { return static_cast<float>(frameHeight); }
    bool IsIdle();
    bool IsConnected();
    bool IsDisconnected();
    bool IsServoOn();
    bool IsEmergencyStop();

    // Keyboard jog state: the mode and, per axis, the direction of the key
    // jog running on it (none when none runs).
    JogMode KeyJogMode() const { return jogKeys.Mode(); }
    std::optional<JogDirection> KeyJogDirection(int axis) const { return jogKeys.Direction(axis); }

    // ---- State shared with the windows and dialogs ------------------------------
    CameraPersp camera;
    CameraOrbitControl cameraControl;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    std::string errorMessage;  // the error popup's text; empty: no popup
    std::string importName;    // the file name of the drawing being imported or the program being loaded
    bool importPopupOpen = false;  // the import window is up; closed the frame the import ends
    bool saveShownLogged = false;  // the log says the save running was drawn; cleared once it ends
    ZuMainContract::Presenter* presenter;  // not owned
    bool exitConfirmed = false;   // the leave dialog confirmed
    bool leaveRequested = false;  // window close or menu exit; the leave dialog shows
    bool leaveSaveDone = false;   // saved as the program leaves, or the operator left without
    std::string leaveSaveFailure; // why the save at leaving failed; the save-failed dialog shows while set
    // DXF import options of the load dialog.
    int32_t importUnits = 0;
    int32_t importLeadInType = 0;
    int32_t importLeadOutType = 0;
    float importLeadInDistance = 5.0f;   // mm
    float importLeadOutDistance = 5.0f;  // mm
    float blinkFactor = 0.0f;  // 0.75 .. 1, recomputed every drawn frame
    int32_t blinkPeriod = 50;  // drawn frames
    bool diagnosticsOpen = false;
    bool statisticsOpen = false;
    bool manualCutOpen = false;
    float pixelSize = 0.0f;    // world length of one screen pixel
    bool configLocked = true;  // the configuration pages wait for the password
    uint32_t wizardPreviewTexture = 0;  // GL name of the wizard preview; 0 until made
    MachineConfig machineConfig;        // the copy the configuration dialog edits
    ViewDialogs dialogs;                // load, save, reference, manual cut, leave

protected:
    JogPadState jogPad;  // the jog pad between frames
    PanelRect profilesPlace{};  // where the part tree was last laid out

private:
    // Hands the key jogs to this view's virtual jog operations.
    class KeyJogTarget : public JogTarget {
    public:
        explicit KeyJogTarget(ZuCncView& view) : view(view) {}
        bool StartJog(int axis, JogDirection direction, bool fast) override;
        bool StopJog(int axis, JogDirection direction) override;
        bool StartProgramJog(bool reverse) override;
        bool StopProgramJog() override;
        void Reset() override;

    private:
        ZuCncView& view;
    };

    ScenePresenterBridge sceneSource;
    std::shared_ptr<ViewListenerGate> listenerGate;
    KeyJogTarget keyJogTarget{*this};
    JogKeys jogKeys{keyJogTarget};
    uint32_t renderCount = 0;  // drawn frames, for the blink
    std::unique_ptr<WizardPickerView> wizardPicker;
};
