/*
 * Answers the screen from memory and logs its commands, with no machine, file or thread behind it.
 * Getters hand back the facts as they stand at that moment, so a change made by a test shows at
 * the next read. A recording method writes its line first; several setters then store the value in
 * the matching fact, while the motion, torch and servo commands leave the facts alone and a test
 * must change those itself. The log is shared with FakeActions, which is built on the same
 * presenter: the tests find lines such as "OpenHelp" in it that nothing here records.
 */
#pragma once
// A plasma presenter for the main screen's tests: the facts the panels read
// are plain fields a test sets, and the commands they send are recorded as
// text ("CmdJog 2 1 0"), in order. Operations the screen does not use give
// empty answers.

#include <cstdio>
#include <string>
#include <vector>

#include "app/presenter/ZuRirovoContract.h"
#include "parts/ProgramDisplayList.h"

namespace screen_test {

// The defaults describe a connected, idle machine with its axes referenced and the origin set, but
// no program loaded. A test therefore changes just the fact it is about. Assigning a fresh
// FakePresenter() restores these defaults and empties the log without moving the object, so
// references to it stay good.
class FakePresenter : public ZuRirovoContract::Presenter {
public:
    // Facts.
    int32_t motionState = 2;  // Idle
    // SetServoOn does not write this: the test plays the board and decides whether the drives
    // followed.
    bool servoOn = true;
    // Indexed by axis number: 0 is X, 1 is Y and 2 is Z. AreAxesReferenced reads these three only,
    // so clearing index 4 changes IsAxisReferenced(4) and nothing else.
    bool referenced[6] = {true, true, true, true, true, true};
    bool originSet = true;
    bool connectPending = false;  // Conectar pressed, the board not heard yet
    bool restoring = false;       // a restore of saved work under way
    // The tests use 1 for a stop by the user and 2 for an arc loss; at 0 there is no stop to
    // resume from. The screen clears it through SetStopPositionState.
    int32_t stopState = 0;
    bool enabledProfiles = true;
    // The X values of the two positions differ so that the log tells which one a command was
    // given: a resume at the stop reads "CmdCycleStart at 11", not 21.
    Position stopPosition{11, 12, 0, 0, 0, 0};
    Position toolPosition{21, 22, 3.5f, 0, 0, 0};
    bool thc = true;
    bool torchOn = false;
    float jogSpeed = 50;
    // Written by both SetSetPointVoltage and AdjustSetPointVoltage, so successive clicks or keys
    // build on one another.
    float setPoint = 120;
    int32_t machineMode = 1;  // plasma
    std::string programFile;
    int32_t arcWait = 0;
    float preheatSeconds = 10;
    float pierceSeconds = 2;
    std::string droAxisList;
    bool laser = false;
    float volts = 0;
    float feedOverride = 100;
    float safeZ = 50;
    float estimatedSeconds = 0;
    float elapsedSeconds = 0;
    bool touch = false;
    bool simulation = false;
    bool kerf = false;
    bool probe = false;
    bool arcOn = false;
    bool saveSucceeds = true;
    // Shared by SaveWork and LoadWork; a test that needs one to fail and the other to succeed must
    // change it between the two calls.
    bool workSucceeds = true;
    bool machineActive = false;

    // Grows until a test clears it or replaces the presenter. Tests compare it whole, so the order
    // and the absence of extra lines count too.
    std::vector<std::string> calls;
    void Record(const std::string& call) { calls.push_back(call); }
    // %g keeps six significant digits and drops trailing zeros, so 10.0f is logged as "10", 3.5f
    // as "3.5" and -1.0f as "-1". Expected texts must be written that way. The longest such text
    // is far below 32 characters.
    static std::string Num(float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
        return text;
    }

    void SetView(ZuMainContract::View*) override {}
    // Listeners are dropped, so changing a fact notifies nobody; the code under test sees it when
    // it next asks.
    void AddListener(const ChangeListener&) override {}
    void Start() override {}
    bool SaveParameters() override { return true; }
    void Update() override {}
    void RefreshDisplay() override {}
    // The attempt is logged whatever the outcome, so a failed save still leaves its line ahead of
    // the error message that follows.
    bool SaveProgram(const std::string& path) override { Record("SaveProgram " + path); return saveSucceeds; }
    void LoadProgram(const std::string&, int32_t) override {}
    void CloseProgram() override { Record("CloseProgram"); }
    void ImportDxf(const std::string&, int32_t, int32_t, int32_t, float, float) override {}
    bool IsDxfImportRunning() override { return false; }
    void CancelDxfImport() override {}
    bool IsProgramLoadRunning() override { return false; }
    bool IsCycleStartPrepared() const override { return false; }
    bool IsWorkRestoreRunning() const override { return restoring; }
    void CancelProgramLoad() override {}
    // A null start means from the beginning and is logged without a position. Otherwise only X is
    // written, so a wrong Y or Z would not show in the log.
    void CmdCycleStart(const Position* start) override { Record(start ? "CmdCycleStart at " + Num(start->x) : std::string("CmdCycleStart")); }
    void CmdStop() override { Record("CmdStop"); }
    void CmdRewind() override {}
    void CmdReference(const std::vector<int32_t>&) override {}
    void CmdReset() override {}
    // Axis, direction (1 for plus, 0 for minus), then fast: "CmdJog 2 0 0" is a slow jog of Z
    // downwards. The jog is accepted even when motionState says there is no link, so it is the
    // caller that must hold it back.
    bool CmdJog(int32_t axis, JogDirection direction, bool fast) override { Record("CmdJog " + std::to_string(axis) + (direction == JogDirection::Plus ? " 1 " : " 0 ") + std::to_string(fast)); return true; }
    // An empty bool is false: this jog, like the other commands answering {}, reports a refusal
    // and leaves no line in the log.
    bool CmdJogAxes(int32_t, const float [6]) override { return {}; }
    bool CmdJogOff(int32_t axis) override { Record("CmdJogOff " + std::to_string(axis)); return true; }
    bool CmdProgramJogOn(bool) override { return {}; }
    bool CmdProgramJogOff() override { return {}; }
    void CmdTorch(bool) override {}
    void CmdSetProgramZero(AxisMask, bool) override {}
    void CmdGoToOrigin() override {}
    void CmdAlign(bool) override {}
    void CmdMoveTo(const Position&) override {}
    void CmdStartIHS() override {}
    // The tests expect 1 for up, 2 for down and 0 to end the jog when the key is released.
    bool CmdThcJog(int32_t direction) override { Record("CmdThcJog " + std::to_string(direction)); return true; }
    bool CmdManualCut(const Position&) override { return {}; }
    bool IsMachineActive() override { return machineActive; }
    bool IsBoardUnreachable() override { return false; }
    // Hands out a default ExitStop, and FollowExitStop leaves it as it is, so a caller polling the
    // two sees no progress.
    ExitStop StartExitStop() override { Record("StartExitStop"); return {}; }
    void FollowExitStop(ExitStop&) override {}
    bool StopMachineForExit() override { Record("StopMachineForExit"); return true; }
    std::string GetProgramFileName() override { return programFile; }
    bool IsProbeInputActive() override { return probe; }
    bool IsCollisionInputActive() override { return {}; }
    bool GetArcOnState() override { return arcOn; }
    bool IsTorchOn() override { return torchOn; }
    bool IsLimitActive() override { return {}; }
    bool IsEStopInputActive() override { return {}; }
    bool GetThcEnabled() override { return thc; }
    bool GetTouchSensorEnabled() override { return touch; }
    bool GetLaserEnabled() override { return laser; }
    float GetCuttingFeedRate() override { return {}; }
    bool GetKerfEnable() override { return kerf; }
    bool GetServoOn() override { return servoOn; }
    float GetKerf() override { return {}; }
    bool GetTouchOptimizeEnable() override { return {}; }
    float GetTouchMaximumDistance() override { return {}; }
    int32_t GetStopPositionState() override { return stopState; }
    float GetPierceHeight() override { return {}; }
    float GetCuttingHeight() override { return {}; }
    float GetPierceTime() override { return {}; }
    void SetPierceHeight(float) override {}
    void SetCuttingHeight(float) override {}
    void SetPierceTime(float) override {}
    float GetOxyCutPreHeatHeight() override { return {}; }
    float GetOxyCutPierceHeight() override { return {}; }
    float GetOxyCutCuttingHeight() override { return {}; }
    float GetOxyCutPreHeatTime() override { return preheatSeconds; }
    float GetOxyCutPierceTime() override { return pierceSeconds; }
    float GetPlateTopZ() override { return {}; }
    void SetOxyCutPreHeatHeight(float) override {}
    void SetOxyCutPierceHeight(float) override {}
    void SetOxyCutCuttingHeight(float) override {}
    void SetOxyCutPreHeatTime(float) override {}
    void SetOxyCutPierceTime(float) override {}
    // Logged only: GetPlateTopZ keeps answering 0 afterwards.
    void SetPlateTopZ(float value) override { Record("SetPlateTopZ " + Num(value)); }
    Position GetStopPosition() override { return stopPosition; }
    Position GetToolPosition() override { return toolPosition; }
    float GetCurrentVoltage() override { return volts; }
    float GetCurrentFeedRate() override { return {}; }
    float GetFeedRateOverride() override { return feedOverride; }
    float GetAproximationHeight() override { return {}; }
    int32_t GetMotionState() override { return motionState; }
    // Leaves the caller's structure untouched, so it must be initialised before the call.
    void GetMachineConfig(MachineConfig&) override {}
    // Stores the value without limits, so a bound seen in a test comes from the caller. From 10.4
    // the lowering button sends 10, and a second click, reading 10 back, sends 10 again.
    void SetSetPointVoltage(float value) override { Record("SetSetPointVoltage " + Num(value)); setPoint = value; }
    float GetSetPointVoltage() override { return setPoint; }
    // The log holds the step, not the result: from 120 a step of 0.5 is logged as "0.5" and leaves
    // the set point at 120.5.
    void AdjustSetPointVoltage(float delta) override { Record("AdjustSetPointVoltage " + Num(delta)); setPoint += delta; }
    std::vector<std::string> GetProgramFolders() override { return {}; }
    std::vector<std::string> ListFolders(const std::string&) override { return {}; }
    std::vector<std::string> ListFiles(const std::string&, const std::set<std::string>&) override { return {}; }
    bool FindNearestPoint(const Point&, Point&, float) override { return {}; }
    // Derived from motionState, as IsIdle is, so the two cannot contradict it: 1 is no link, 2 is
    // idle, and the higher states, emergency stop (7) among them, count as connected.
    bool IsConnected() override { return motionState >= 2; }
    bool GetSimulationMode() override { return simulation; }
    bool IsIdle() override { return motionState == 2; }
    Point GetLaserOffset() override { return {}; }
    float GetSafeZ() override { return safeZ; }
    float GetVersion() override { return 1.25f; }
    int32_t GetMachineMode() override { return machineMode; }
    void SetMachineMode(int32_t mode) override { Record("SetMachineMode " + std::to_string(mode)); machineMode = mode; }
    bool UpdateConfig(bool flag) override { Record(std::string("UpdateConfig ") + (flag ? "1" : "0")); return true; }
    void SetJogSpeedPercent(float value) override { Record("SetJogSpeedPercent " + Num(value)); jogSpeed = value; }
    float GetJogSpeedPercent() override { return jogSpeed; }
    std::vector<int32_t> GetHomeAxisOrder() override { return {}; }
    std::string GetDROAxisList() override { return droAxisList; }
    uint64_t GetInputsState() override { return {}; }
    uint32_t GetOutputsState() override { return {}; }
    int32_t GetStopFault() override { return 0; }
    int32_t GetStopFaultSubCode() override { return {}; }
    void ApplyParameters() override {}
    // The part lists are null, not empty, so code that reads them has to check the pointer first.
    const LoadedParts* GetSourcePartList() override { return nullptr; }
    PartList* GetProcessedPartList() override { return nullptr; }
    const LoadedParts* GetSourcePartTree() override { return nullptr; }
    int32_t GetLastErrorCode() override { return {}; }
    float Reserved100() override { return {}; }
    void SetThcEnabled(bool on) override { Record(std::string("SetThcEnabled ") + (on ? "1" : "0")); thc = on; }
    void SetKerfEnable(bool on) override { Record(std::string("SetKerfEnable ") + (on ? "1" : "0")); kerf = on; }
    void SetTouchSensorEnabled(bool on) override { Record(std::string("SetTouchSensorEnabled ") + (on ? "1" : "0")); touch = on; }
    void SetTouchOptimizeEnable(bool) override {}
    void SetTouchMaximumDistance(float) override {}
    void SetLaserEnabled(bool on) override { Record(std::string("SetLaserEnabled ") + (on ? "1" : "0")); laser = on; }
    // The light is logged as its number, as in "SetStatusLight 3", so renumbering the lights would
    // change the texts the tests expect.
    void SetStatusLight(StatusLight light) override { Record("SetStatusLight " + std::to_string(light)); }
    void SetStopPositionState(int32_t state) override { Record("SetStopPositionState " + std::to_string(state)); stopState = state; }
    void SetCuttingFeedRate(float) override {}
    void SetKerf(float) override {}
    // Accepts the command but leaves torchOn alone. To test switching the torch off, set torchOn
    // first; otherwise a second click asks for "SetTorch 1" again.
    bool SetTorch(bool on) override { Record(std::string("SetTorch ") + (on ? "1" : "0")); return true; }
    void SetSimulationMode(bool on) override { Record(std::string("SetSimulationMode ") + (on ? "1" : "0")); simulation = on; }
    // Leaves servoOn as it was, like a board that does not obey. The servo switch test depends on
    // this: it counts the re-sends until the switch gives up.
    void SetServoOn(bool on) override { Record(std::string("SetServoOn ") + (on ? "1" : "0")); }
    bool SetOutputPin(const OutputPin&, bool, bool) override { return {}; }
    void SetMachineConfig(const MachineConfig&, bool) override {}
    bool HasConfigPassword() override { return false; }
    bool CheckConfigPassword(const std::string& typed) override { return typed.empty(); }
    void SetConfigPassword(const std::string&) override {}
    bool SetFeedRateOverride(float percent) override { Record("SetFeedRateOverride " + Num(percent)); feedOverride = percent; return true; }
    ReferenceState GetReferenceState() override { return {}; }
    void SetReferenceState(ReferenceState) override {}
    // The range is checked before the array is read, so -1 or 6 answers false instead of reading
    // outside it.
    bool IsAxisReferenced(int32_t axis) override { return axis >= 0 && axis < 6 && referenced[axis]; }
    // As the default homing order, Z, X and Y.
    bool AreAxesReferenced() override { return referenced[2] && referenced[0] && referenced[1]; }
    bool IsConnectPending() override { return connectPending; }
    int32_t GetOxyCutState() override { return {}; }
    bool GetTouchScreen() override { return {}; }
    uint32_t GetRirovoStartCount() override { return {}; }
    void ResetRirovoStartCount() override {}
    uint32_t GetTotalDistance() override { return {}; }
    void ResetTotalDistance() override {}
    // Finished on return, as IsWorkSaveRunning is always false; the result is known at once.
    bool SaveWork() override { Record("SaveWork"); return workSucceeds; }
    bool IsWorkSaveRunning() override { return false; }
    bool LoadWork() override { Record("LoadWork"); return workSucceeds; }
    float GetElapsedTime() override { return elapsedSeconds; }
    float GetEstimatedTime() override { return estimatedSeconds; }
    void GetSoftwareName(std::string&, Position&) override {}
    bool HasEnabledProfiles() override { return enabledProfiles; }
    // Enables the profiles again, as a restart with all parts needs when a test had set
    // enabledProfiles to false.
    void ResetParts() override { Record("ResetParts"); enabledProfiles = true; }
    const ContourList& GetContours() override { return contours; }
    void SetRirovoView(ZuRirovoContract::View*) override {}
    int32_t GetArcWait() override { return arcWait; }
    bool IsOriginSet() override { return originSet; }
    void SetOriginSet(bool set) override { Record(std::string("SetOriginSet ") + (set ? "1" : "0")); originSet = set; }
    // The function returns a reference, so the empty list is static to outlive the call. It is
    // const and shared by all the fakes, so no test can fill it.
    const std::vector<RirovoParameter>& GetRirovoParameters() override { static const std::vector<RirovoParameter> empty{}; return empty; }
    const std::vector<OxycutParameter>& GetOxycutParameters() override { static const std::vector<OxycutParameter> empty{}; return empty; }
    const std::vector<IdName>* GetMaterials() override { return nullptr; }
    const std::vector<IdName>& GetRirovoProcesses() override { static const std::vector<IdName> empty{}; return empty; }
    const std::vector<IdName>& GetOxycutNozzles() override { static const std::vector<IdName> empty{}; return empty; }
    std::vector<IdName> GetRirovoSystems() override { return {}; }
    std::vector<IdName> GetRirovoTorches(int32_t) override { return {}; }
    bool ImportBuiltinRirovoChart(int32_t) override { return {}; }
    bool ImportBuiltinOxycutChart() override { return {}; }
    // Returns false and does not write the id passed by reference.
    bool SaveRirovoParameter(const RirovoParameter&, int32_t&) override { return {}; }
    bool SaveOxycutParameter(const OxycutParameter&, int32_t&) override { return {}; }
    bool DeleteRirovoParameter(int32_t) override { return {}; }
    bool DeleteOxycutParameter(int32_t) override { return {}; }
    int32_t GetCurrentProcessId() override { return {}; }
    void SetCurrentProcessId(int32_t) override {}
    int32_t GetCurrentMaterialId() override { return {}; }
    void SetCurrentMaterialId(int32_t) override {}
    float GetCurrentThickness() override { return {}; }
    void SetCurrentThickness(float) override {}
    int32_t GetCurrentOxycutNozzleId() override { return {}; }
    void SetCurrentOxycutNozzleId(int32_t) override {}
private:
    // GetContours returns a reference to this, valid as long as the fake lives. Nothing fills it,
    // so the contours stay empty.
    ContourList contours;
};

}  // namespace screen_test
