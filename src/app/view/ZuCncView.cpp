/*
 * Turns operator commands, keys and mouse input into presenter calls and camera moves, and runs
 * the drawn frame. Construction ties the view to the presenter and the scene base; OnStart then
 * loads the GUI resources before it starts the presenter. In each frame SetResolution refreshes
 * the projection and pixel size, then Render lets the presenter update before the camera matrices
 * are loaded and Draw runs. Error texts set here or by the presenter meet in errorMessage, which
 * the dialogs read.
 */
#include "app/view/ZuCncView.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/MotionTypes.h"
#include "core/StringUtils.h"
#include "core/Translation.h"
#include "gui/GuiResources.h"
#include "shell/ViewScale.h"
#include "wizards/WizardList.h"
#include "wizards/WizardPickerView.h"

namespace {

bool InState(ZuMainContract::Presenter& presenter, MotionStates state) {
    return presenter.GetMotionState() == static_cast<int32_t>(state);
}

}  // namespace

const std::array<std::string, kStopFaultTextCount>& StopFaultTexts() {
    // Indexed directly by fault code, so the order is fixed: code 2 gives the sfLimit text. A list
    // that is one entry short still compiles and leaves the last text empty.
    static const std::array<std::string, kStopFaultTextCount> texts = {
        "",
        Translate("sfEStop"),
        Translate("sfLimit"),
        Translate("sfSoftLimit"),
        Translate("sfColision"),
        Translate("sfArcLost"),
        Translate("sfTouch"),
        Translate("sfServo"),
        Translate("sfComErr"),
    };
    return texts;
}

std::string StopFaultTextOf(int32_t code) {
    // Tested before the cast, since a negative code would turn into a huge index.
    if (code < 0 || code >= kStopFaultTextCount) {
        return {};
    }
    return StopFaultTexts()[static_cast<std::size_t>(code)];
}

float BlinkFactor(uint32_t frame, int32_t period) {
    // A period of zero would divide by zero in the remainder below; such a panel stays at full
    // brightness.
    if (period <= 0) {
        return 1.0f;
    }
    const uint32_t phase = frame % static_cast<uint32_t>(period);
    // The swing falls from 1 to 0 at mid-period and rises again. With period 50, phase 10 gives
    // 0.6, capped to 1 after adding 0.75; phase 20 gives 0.2, so 0.95; phase 25 gives 0, so 0.75.
    // The dip therefore shows only from phase 19 to 31.
    const float swing = std::fabs((static_cast<float>(phase) / static_cast<float>(period) - 0.5f) * 2.0f);
    return std::min(1.0f, swing + 0.75f);
}

ZuCncView::ZuCncView(ZuMainContract::Presenter* presenter)
    : presenter(presenter),
      sceneSource(*presenter),
      listenerGate(std::make_shared<ViewListenerGate>(this)) {
    presenter->SetView(this);
    ownerView = this;
    // Qualified because this class has a presenter member of its own that hides the scene's. The
    // scene gets the bridge, which is a member and so lives as long as the view.
    GLCncScene::presenter = &sceneSource;
    // The listener captures a shared copy of the gate and not the view, so the gate stays valid
    // for late calls after the view is destroyed.
    presenter->AddListener([gate = listenerGate](int32_t code) { gate->Forward(code); });
}

ZuCncView::~ZuCncView() {
    // The destructor body runs before members and bases are destroyed, so the scene is still whole
    // while Close waits for a running Forward.
    listenerGate->Close();
}

// ---- Commands ----------------------------------------------------------------

void ZuCncView::ShowConfigDialog(MachineConfig& /*config*/) {}

void ZuCncView::ShowWizards() {
    // Built on first use and then kept. Its callbacks capture this view, which owns the picker.
    if (!wizardPicker) {
        wizardPicker = std::make_unique<WizardPickerView>(
            WizardList::Instance(),
            [this](const std::string& path) {
                OpenFile(path, true);
                return true;
            },
            [this](ErrorCode code, const std::string& text) {
                errorMessage = text.empty() ? GetErrorCodeText(code) : text;
            });
    }
    wizardPicker->Show(*this);
    wizardPreviewTexture = wizardPicker->EditorTexture();
}

void ZuCncView::SetErrorCode(ErrorCode code) { errorMessage = GetErrorCodeText(code); }

bool ZuCncView::AllAxesReferenced() { return presenter->AreAxesReferenced(); }

// ImGui finds a popup by this text and the current ID stack, so the code drawing the dialog must
// use the same translated title at the same level.
void ZuCncView::OpenLoadDialog() { ImGui::OpenPopup(Translate("lfdTitle")); }

void ZuCncView::CycleStart(const Position* start) {
    DebugTrace("Motion start\n");
    presenter->CmdCycleStart(start);
}

void ZuCncView::MotionStop() { presenter->CmdStop(); }
void ZuCncView::RewindProgram() { presenter->CmdRewind(); }
void ZuCncView::GoToOrigin() { presenter->CmdGoToOrigin(); }

void ZuCncView::SetOrigin(AxisMask mask) {
    // 59 is binary 111011: bit 2, the Z axis, is the one left out. The flag true sets the zero,
    // while ClearOrigin passes false for the same axes.
    presenter->CmdSetProgramZero(mask == 0 ? kOriginAxesWithoutZ : mask, true);
}

void ZuCncView::ClearOrigin() { presenter->CmdSetProgramZero(kOriginAxesWithoutZ, false); }
void ZuCncView::Align() { presenter->CmdAlign(false); }

void ZuCncView::Reference() {
    // Without a board the dialog would only wait for referencing that cannot
    // start; the operator is told why instead.
    if (!presenter->IsConnected()) {
        SetErrorCode(ecUnableToConnect);
        return;
    }
    ImGui::OpenPopup(Translate("refDlg"));
}

void ZuCncView::Reset() { presenter->CmdReset(); }

bool ZuCncView::StartJog(int32_t axis, JogDirection direction, bool fast) {
    if (!presenter->GetServoOn()) {
        return false;
    }
    return presenter->CmdJog(axis, direction, fast);
}

// Unlike StartJog this does not ask for the servo, so a stop still goes out if the servo dropped
// during the jog.
bool ZuCncView::StopJog(int32_t axis, JogDirection /*direction*/) { return presenter->CmdJogOff(axis); }

bool ZuCncView::StartProgramJog(bool reverse) {
    if (!presenter->GetServoOn()) {
        return false;
    }
    return presenter->CmdProgramJogOn(reverse);
}

bool ZuCncView::StopProgramJog() { return presenter->CmdProgramJogOff(); }

void ZuCncView::OpenManualCut() { manualCutOpen = true; }

void ZuCncView::OnStart() {
    InitGui();
    presenter->Start();
    ZoomExtents(kTableBox);
    // Locked by default until this point; without a password the configuration pages open freely.
    configLocked = presenter->HasConfigPassword();
}

// Covers an end of the program that did not pass through the leave dialog's save. The result is
// dropped here, whereas TrySaveBeforeLeaving shows a failure.
void ZuCncView::OnShutdown() {
    // Saved already as the operator left, or left without saving.
    if (!leaveSaveDone)
        (void)presenter->SaveParameters();
}

void ZuCncView::DrawExtras() {}
void ZuCncView::ShowMenuBar(int32_t /*width*/, bool /*voltageGraphShown*/) {}
void ZuCncView::ShowDebugInfo() {}
void ZuCncView::ShowMachineConfig(MachineConfig& /*config*/, const ImVec2& /*size*/) {}
void ZuCncView::ShowStatistics() {}
void ZuCncView::ShowAxisConfig(MachineConfig& /*config*/, int32_t /*axis*/) {}

void ZuCncView::InitGui() { LoadGuiResources(*this); }

std::string ZuCncView::StopFaultText() { return StopFaultTextOf(presenter->GetStopFault()); }

void ZuCncView::OnKeyPressed(AppKey key, bool modifier, bool fast) { jogKeys.OnKeyPressed(key, modifier, fast); }

void ZuCncView::OnKeyReleased(AppKey key, bool modifier, bool fast) {
    jogKeys.OnKeyReleased(key, modifier, fast);
}

void ZuCncView::OpenFile(const std::string& path, bool loaderFlag) {
    // Lower-casing lets Part.DXF match too. The import takes the view's import options and ignores
    // loaderFlag.
    if (ToLower(FileExtension(path)) == ".dxf") {
        importName = FileNameOf(path);
        presenter->ImportDxf(path, importUnits, importLeadInType, importLeadOutType, importLeadInDistance,
                             importLeadOutDistance);
        return;
    }
    importName = FileNameOf(path);
    // The load dialog passes its relative-arc-centres choice as loaderFlag; the wizard picker
    // passes true.
    presenter->LoadProgram(path, loaderFlag ? 1 : 0);
}

bool ZuCncView::SaveProgram(const std::string& path) { return presenter->SaveProgram(path); }

bool ZuCncView::CanStart() {
    return presenter->IsIdle() && !InState(*presenter, MotionStates::EmergencyStop) && presenter->GetServoOn();
}

// ---- The presenter's view contract --------------------------------------------

void ZuCncView::ZoomExtents(const Box3& bounds) {
    ZoomToFit(camera, bounds, AspectRatio(Width(), Height()));
    // The pixel size is not recomputed here; it follows with the next SetResolution.
    cameraControl.SetCamera(&camera);
}

void ZuCncView::SetErrortMessage(const std::string& text) {
    errorMessage = text;
    DebugTrace("SetErrortMessage %s\n", text.c_str());
}

void ZuCncView::OnAxisHomed(int32_t /*axis*/) {}
void ZuCncView::OnHomingDone() {}
float ZuCncView::PixelSize() { return pixelSize; }

// ---- Frame ------------------------------------------------------------------------

void ZuCncView::SetResolution(int32_t width, int32_t height) {
    frameWidth = width;
    frameHeight = height;
    UpdateProjection();
}

void ZuCncView::UpdateProjection() {
    camera.SetAspectRatio(AspectRatio(Width(), Height()));
    // Projects the ends of a table diagonal about 1.414 units long; their distance in pixels
    // yields the world length of one pixel. The aspect ratio must be set first, because the
    // projection depends on it.
    const Point a = camera.WorldToScreen(Vector3(0.0f, 0.0f, 0.0f), Width(), Height());
    const Point b = camera.WorldToScreen(Vector3(1.0f, 1.0f, 0.0f), Width(), Height());
    pixelSize = PixelSizeFromSpan(std::hypot(b.x - a.x, b.y - a.y), pixelSize);
}

void ZuCncView::Render() {
    presenter->Update();
    LoadCameraMatrices(camera);
    blinkFactor = BlinkFactor(++renderCount, blinkPeriod);
    Draw();
}

void ZuCncView::MouseDown(int32_t /*button*/, float x, float y) { cameraControl.MouseDown(Point(x, y)); }
void ZuCncView::MouseUp(int32_t /*button*/, float x, float y) { cameraControl.MouseUp(Point(x, y)); }

void ZuCncView::MouseMove(int32_t mask, float x, float y) {
    // A mask of 5 reports left and right as held and middle as not.
    cameraControl.MouseDrag(Point(x, y), (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0);
}

void ZuCncView::MouseWheel(float delta) { cameraControl.MouseWheel(delta); }

bool ZuCncView::IsIdle() { return presenter->IsIdle(); }
bool ZuCncView::IsConnected() { return presenter->IsConnected(); }
// Relies on the order of MotionStates: Disconnected and every value below it count as
// disconnected.
bool ZuCncView::IsDisconnected() {
    // Before the first connect the controller is still in Init: no board has
    // answered yet, which is as disconnected as a lost link.
    return presenter->GetMotionState() <= static_cast<int32_t>(MotionStates::Disconnected);
}
bool ZuCncView::IsServoOn() { return presenter->GetServoOn(); }
bool ZuCncView::IsEmergencyStop() { return InState(*presenter, MotionStates::EmergencyStop); }

// ---- Key jogs ---------------------------------------------------------------------

bool ZuCncView::KeyJogTarget::StartJog(int axis, JogDirection direction, bool fast) {
    // Goes through the view's virtual StartJog, so its servo check and a derived view's override
    // hold for keys as well.
    return view.StartJog(axis, direction, fast);
}
bool ZuCncView::KeyJogTarget::StopJog(int axis, JogDirection direction) {
    return view.StopJog(axis, direction);
}
bool ZuCncView::KeyJogTarget::StartProgramJog(bool reverse) { return view.StartProgramJog(reverse); }
bool ZuCncView::KeyJogTarget::StopProgramJog() { return view.StopProgramJog(); }
void ZuCncView::KeyJogTarget::Reset() { view.Reset(); }
