#pragma once
// The contracts between the views and the presenter. The views never touch
// the motion controller, the parameters, the databases or the program: they
// call ZuMainContract::Presenter, and the presenter answers through
// ZuMainContract::View and the change listeners. The order of the operations
// is part of the contract; keep it when adding to them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/GeometryTypes.h"
#include "core/JogDirection.h"
#include "params/MachineConfig.h"
#include "params/ParameterValues.h"

class LoadedParts;
class PartList;
class ContourList;

// Called with 0 when the program geometry changed (rebuild everything), 1
// when only the display state did (cut progress, enable flags). It may run on
// the motion controller's background thread: do no more than a store.
using ChangeListener = std::function<void(int32_t)>;

// 0 all lamps off, 1 fault, 2 idle, 3 busy; any other value changes nothing.
using StatusLight = int32_t;
// Shared by the presenter and the reference dialog.
using ReferenceState = int32_t;
enum : ReferenceState {
    kReferenceNone = 0,     // no referencing under way
    kReferenceWaiting = 1,  // the reference dialog is open and waits for its start
    kReferenceRunning = 2,  // the controller took the homing order
    kReferenceDone = 3,     // the board reported the whole order homed
};
// Bit 0 X, 1 Y, 2 Z, 3 A, 4 B, 5 C.
using AxisMask = int32_t;

// The stop of an active machine as the program is left, as the one who asked
// for it follows it (see Presenter::StartExitStop). Each asker keeps its own.
struct ExitStop {
    enum class Outcome {
        Stopped,       // the board reported idle and unlit, or nothing was to stop
        Stopping,      // asked, not yet confirmed
        NotConfirmed,  // no link, or no confirmation in time
        NotRaised,     // stopped with the torch out, but the rise owed was not made (see notRaisedWhy)
    };
    Outcome outcome = Outcome::Stopped;
    uint32_t torchTicket = 0;  // the torch-off asked, until its outcome is taken
    bool torchOff = false;     // the torch-off asked has its outcome
    // The torch-off done and taken by the board (nothing left to send), and
    // the controller's status reads when first seen: only a read begun after
    // it confirms the board at rest and unlit.
    bool torchOffTaken = false;
    uint32_t statusReads = 0;
    // The controller's rises after a stop when last looked: a rise begun
    // gives the board the time to make it.
    uint32_t rises = 0;
    std::chrono::steady_clock::time_point deadline{};  // given up as not confirmed after it
    // The board was lost while the stop was on its way: the controller sends
    // the stop again until the board answers, and the words say so.
    bool linkDown = false;
    // The controller's counts of lost boards stopped on their return and of
    // rises skipped, when the stop was asked; and the translation key of why
    // the rise was not made, once one was skipped.
    uint32_t linkReturns = 0;
    uint32_t raisesSkipped = 0;
    uint32_t readsAtAsk = 0;  // the controller's status reads when the stop was asked
    const char* notRaisedWhy = nullptr;
};

namespace ZuMainContract {

class View {
public:
    virtual void ZoomExtents(const Box3& bounds) = 0;
    virtual void SetErrortMessage(const std::string& text) = 0;
    virtual void OnAxisHomed(int32_t axis) = 0;
    virtual void OnHomingDone() = 0;
    virtual float PixelSize() = 0;

protected:
    ~View() = default;
};

// Axis numbers are 0 X .. 5 C.
class Presenter {
public:
    // Set-up and per-frame.
    virtual void SetView(View* view) = 0;
    virtual void AddListener(const ChangeListener& listener) = 0;
    virtual void Start() = 0;
    // Stores the settings and parameters; false when not stored (the reason
    // is shown as an error).
    virtual bool SaveParameters() = 0;
    virtual void Update() = 0;
    virtual void RefreshDisplay() = 0;

    // Program files.
    // Returns at once: the file is written off the GUI thread, and a later
    // Update shows a failed write. False when refused at once (SaveFailureText
    // says why).
    virtual bool SaveProgram(const std::string& path) = 0;
    // Why the last SaveProgram or SaveWork failed, translated: refused at
    // once (a load or the machine runs), or its write failed later and why (a
    // full disk). Empty when not known.
    virtual std::string SaveFailureText() { return {}; }
    // Returns at once: the file is read off the GUI thread and a later Update
    // puts the program in place or shows why it could not be. A program too
    // large for the machine's memory is refused before it is read. One load
    // at a time; a request while one runs is ignored.
    virtual void LoadProgram(const std::string& path, int32_t loaderFlag) = 0;
    virtual void CloseProgram() = 0;
    // Starts converting the drawing and returns at once: the drawing is read
    // off the GUI thread, and a later Update loads the converted program or
    // shows why it could not be. One import at a time; a request while one
    // runs is ignored.
    virtual void ImportDxf(const std::string& dxfPath, int32_t units, int32_t leadInType,
                           int32_t leadOutType, float leadInLength, float leadOutLength) = 0;
    // True from ImportDxf until the Update that hands its result over.
    virtual bool IsDxfImportRunning() = 0;
    // Asks the running import to stop; the Update that ends it loads nothing,
    // keeps the program that was there and shows that it was cancelled.
    virtual void CancelDxfImport() = 0;
    // True from LoadProgram until the Update that hands its result over.
    virtual bool IsProgramLoadRunning() = 0;
    // A start waits behind a change, a restore or a save, or its path is
    // being prepared off the GUI thread; a later Update starts the run or
    // says why it did not.
    virtual bool IsCycleStartPrepared() const = 0;
    // A restore of saved work is under way: waiting its turn, read, put in
    // place or sent to the board; a later Update says how it went.
    virtual bool IsWorkRestoreRunning() const = 0;
    // Asks the running load to stop; the Update that ends it keeps the
    // program that was there.
    virtual void CancelProgramLoad() = 0;

    // Commands.
    virtual void CmdCycleStart(const Position* start) = 0;
    virtual void CmdStop() = 0;
    virtual void CmdRewind() = 0;
    virtual void CmdReference(const std::vector<int32_t>& axes) = 0;
    virtual void CmdReset() = 0;
    virtual bool CmdJog(int32_t axis, JogDirection direction, bool fast) = 0;
    virtual bool CmdJogAxes(int32_t selector, const float factors[6]) = 0;
    virtual bool CmdJogOff(int32_t axis) = 0;
    virtual bool CmdProgramJogOn(bool reverse) = 0;
    virtual bool CmdProgramJogOff() = 0;
    virtual void CmdTorch(bool on) = 0;
    virtual void CmdSetProgramZero(AxisMask mask, bool set) = 0;
    virtual void CmdGoToOrigin() = 0;
    virtual void CmdAlign(bool clear) = 0;
    virtual void CmdMoveTo(const Position& target) = 0;
    virtual void CmdStartIHS() = 0;
    virtual bool CmdThcJog(int32_t direction) = 0;
    virtual bool CmdManualCut(const Position& target) = 0;
    // The board moves (a run, held or not, a jog, homing, a manual move or
    // cut) or the torch is lit, or it cannot be reached (see
    // IsBoardUnreachable): leaving now would leave it unwatched.
    virtual bool IsMachineActive() = 0;
    // A connect was tried and the board does not answer now: whether it moves
    // or burns is not known, and it cannot be stopped.
    virtual bool IsBoardUnreachable() = 0;
    // Before the link closes, the machine is stopped and its torch put out.
    // StartExitStop asks both and returns at once: Stopped when nothing was
    // to stop, NotConfirmed (logged) when the board cannot be reached, else
    // Stopping. FollowExitStop then looks, as often as the caller likes,
    // whether the board confirmed them (idle, unlit, nothing left to send):
    // Stopped, NotRaised when a rise the stop owed was not made, or
    // NotConfirmed (logged) once a few seconds passed without. While the
    // board is lost and the stop is sent again until it answers, the stop
    // stays Stopping (linkDown). Neither waits for the board.
    virtual ExitStop StartExitStop() = 0;
    virtual void FollowExitStop(ExitStop& stop) = 0;
    // Both, waiting on the caller's thread until the stop is over; true when
    // it ended Stopped.
    virtual bool StopMachineForExit() = 0;

    // Queries and parameter access.
    virtual std::string GetProgramFileName() = 0;
    virtual bool IsProbeInputActive() = 0;
    virtual bool IsCollisionInputActive() = 0;
    virtual bool GetArcOnState() = 0;
    virtual bool IsTorchOn() = 0;
    virtual bool IsLimitActive() = 0;
    virtual bool IsEStopInputActive() = 0;
    virtual bool GetThcEnabled() = 0;
    virtual bool GetTouchSensorEnabled() = 0;
    virtual bool GetLaserEnabled() = 0;
    virtual float GetCuttingFeedRate() = 0;
    virtual bool GetKerfEnable() = 0;
    virtual bool GetServoOn() = 0;
    virtual float GetKerf() = 0;
    virtual bool GetTouchOptimizeEnable() = 0;
    virtual float GetTouchMaximumDistance() = 0;
    virtual int32_t GetStopPositionState() = 0;
    virtual float GetPierceHeight() = 0;
    virtual float GetCuttingHeight() = 0;
    virtual float GetPierceTime() = 0;
    virtual void SetPierceHeight(float value) = 0;
    virtual void SetCuttingHeight(float value) = 0;
    virtual void SetPierceTime(float value) = 0;
    virtual float GetOxyCutPreHeatHeight() = 0;
    virtual float GetOxyCutPierceHeight() = 0;
    virtual float GetOxyCutCuttingHeight() = 0;
    virtual float GetOxyCutPreHeatTime() = 0;
    virtual float GetOxyCutPierceTime() = 0;
    virtual float GetPlateTopZ() = 0;
    virtual void SetOxyCutPreHeatHeight(float value) = 0;
    virtual void SetOxyCutPierceHeight(float value) = 0;
    virtual void SetOxyCutCuttingHeight(float value) = 0;
    virtual void SetOxyCutPreHeatTime(float value) = 0;
    virtual void SetOxyCutPierceTime(float value) = 0;
    virtual void SetPlateTopZ(float value) = 0;
    virtual Position GetStopPosition() = 0;
    virtual Position GetToolPosition() = 0;
    virtual float GetCurrentVoltage() = 0;
    virtual float GetCurrentFeedRate() = 0;
    virtual float GetFeedRateOverride() = 0;
    virtual float GetAproximationHeight() = 0;
    virtual int32_t GetMotionState() = 0;
    virtual void GetMachineConfig(MachineConfig& config) = 0;
    virtual void SetSetPointVoltage(float value) = 0;
    virtual float GetSetPointVoltage() = 0;
    virtual void AdjustSetPointVoltage(float delta) = 0;
    virtual std::vector<std::string> GetProgramFolders() = 0;
    virtual std::vector<std::string> ListFolders(const std::string& folder) = 0;
    virtual std::vector<std::string> ListFiles(const std::string& folder,
                                               const std::set<std::string>& extensions) = 0;
    virtual bool FindNearestPoint(const Point& point, Point& nearest, float radius) = 0;
    virtual bool IsConnected() = 0;
    virtual bool GetSimulationMode() = 0;
    virtual bool IsIdle() = 0;
    virtual Point GetLaserOffset() = 0;
    virtual float GetSafeZ() = 0;
    virtual float GetVersion() = 0;
    virtual int32_t GetMachineMode() = 0;
    virtual void SetMachineMode(int32_t mode) = 0;
    virtual bool UpdateConfig(bool flag) = 0;
    virtual void SetJogSpeedPercent(float value) = 0;
    virtual float GetJogSpeedPercent() = 0;
    virtual std::vector<int32_t> GetHomeAxisOrder() = 0;
    virtual std::string GetDROAxisList() = 0;
    virtual uint64_t GetInputsState() = 0;
    virtual uint32_t GetOutputsState() = 0;
    virtual int32_t GetStopFault() = 0;
    virtual int32_t GetStopFaultSubCode() = 0;
    virtual void ApplyParameters() = 0;
    virtual const LoadedParts* GetSourcePartList() = 0;
    virtual PartList* GetProcessedPartList() = 0;
    virtual const LoadedParts* GetSourcePartTree() = 0;
    virtual int32_t GetLastErrorCode() = 0;
    virtual float Reserved100() = 0;

    // Setters and state.
    virtual void SetThcEnabled(bool on) = 0;
    virtual void SetKerfEnable(bool on) = 0;
    virtual void SetTouchSensorEnabled(bool on) = 0;
    virtual void SetTouchOptimizeEnable(bool on) = 0;
    virtual void SetTouchMaximumDistance(float value) = 0;
    virtual void SetLaserEnabled(bool on) = 0;
    virtual void SetStatusLight(StatusLight light) = 0;
    virtual void SetStopPositionState(int32_t state) = 0;
    virtual void SetCuttingFeedRate(float value) = 0;
    virtual void SetKerf(float value) = 0;
    virtual bool SetTorch(bool on) = 0;
    virtual void SetSimulationMode(bool on) = 0;
    virtual void SetServoOn(bool on) = 0;
    virtual bool SetOutputPin(const OutputPin& pin, bool on, bool immediate) = 0;
    virtual void SetMachineConfig(const MachineConfig& config, bool save) = 0;
    // The configuration lock. The password is stored as a salted hash, so it
    // can be checked but never read back; the empty text means no lock.
    virtual bool HasConfigPassword() = 0;
    virtual bool CheckConfigPassword(const std::string& typed) = 0;
    virtual void SetConfigPassword(const std::string& password) = 0;
    virtual bool SetFeedRateOverride(float percent) = 0;
    virtual ReferenceState GetReferenceState() = 0;
    virtual void SetReferenceState(ReferenceState state) = 0;
    // As the controller has it from the board: nothing else marks an axis
    // referenced.
    virtual bool IsAxisReferenced(int32_t axis) = 0;
    // Every axis of the homing order, and Z, referenced by that same record,
    // the one the reference dialog shows: the status line, the commands that
    // move to program coordinates and the panel's start all ask this, so none
    // of them counts the machine referenced while the dialog shows an axis
    // that is not. Without a homing order, X, Y and Z.
    virtual bool AreAxesReferenced() = 0;
    // A connect or reset was asked and the board has not answered it yet.
    virtual bool IsConnectPending() = 0;
    virtual int32_t GetOxyCutState() = 0;
    virtual bool GetTouchScreen() = 0;
    virtual uint32_t GetRirovoStartCount() = 0;
    virtual void ResetRirovoStartCount() = 0;
    virtual uint32_t GetTotalDistance() = 0;
    virtual void ResetTotalDistance() = 0;
    // Starts a save of the work, as SaveProgram does; a later Update shows
    // whether it was written. A press while a save runs is taken by the one
    // under way.
    virtual bool SaveWork() = 0;
    // True from SaveWork until the Update that shows how it went.
    virtual bool IsWorkSaveRunning() = 0;
    // Starts a restore of the saved work; false when it is refused at once.
    // How it went is shown once it is done.
    virtual bool LoadWork() = 0;
    virtual float GetElapsedTime() = 0;
    virtual float GetEstimatedTime() = 0;
    // Seconds the program still needs (never negative; 0 when all is cut).
    virtual float GetRemainingTime() { return GetEstimatedTime() - GetElapsedTime(); }
    virtual void GetSoftwareName(std::string& name, Position& colour) = 0;
    virtual bool HasEnabledProfiles() = 0;
    virtual void ResetParts() = 0;

    // Contours.
    virtual const ContourList& GetContours() = 0;

protected:
    ~Presenter() = default;
};

}  // namespace ZuMainContract
