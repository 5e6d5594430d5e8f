#pragma once
// The controller's eight states. A state decides whether an operation is
// allowed in the machine's present condition and, when it is, carries it out
// through the controller's workers or the board link. What each state does
// with each operation is one table, kMcAcceptance below; the state classes
// only hold the data their own actions need.
//
// Thread rule: a state is used only under the controller's lock (the GUI
// thread's operations and the poll thread's turns both hold it), so its
// fields need no lock of their own.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MotionTypes.h"
#include "motion/ZuMotionInterface.h"
#include "params/ParameterValues.h"

class MotionController;
struct WorkRead;
struct WorkJob;

// Every operation of a state, in the order of its virtual functions: the 33
// operations of the motion interface, then the state's own.
enum class McOp : uint8_t {
    SetParameter = 0,
    GetParameter = 1,
    UpdateParameters = 2,
    Connect = 3,
    Reset = 4,
    Reserved5 = 5,
    LoadProgram = 6,
    SaveProgram = 7,
    ClearProgram = 8,
    RewindProgram = 9,
    Stop = 10,
    Hold = 11,
    Execute = 12,
    ExecuteFromPosition = 13,
    Home = 14,
    StartIHS = 15,
    Jog = 16,
    JogAxes = 17,
    JogOff = 18,
    ProgramJogOn = 19,
    ProgramJogOff = 20,
    RapidTo = 21,
    SetOutputs = 22,
    SetTorch = 23,
    SetFeedOverride = 24,
    SetProgramOffset = 25,
    SetStoredFlag = 26,
    SetUseCuttingFeedRate = 27,
    Reserved28 = 28,
    Reserved29 = 29,
    SetKerf = 30,
    SetRotation = 31,
    ReprocessProgram = 32,
    Enter = 33,
    Exit = 34,
    BackgroundProc = 35,
    SaveWork = 36,
    RestoreWork = 37,
    ThcJog = 38,
    ManualCut = 39,
    SetPosition = 40,
    Reserved42 = 41,
    SetOutputPin = 42,
    LoadProgramData = 43,
    Spindle = 44,
    SpindleSpeed = 45,
    SpindleSpeedOverride = 46,
    SetProgramControl = 47,
    ElapsedTime = 48,
    Resume = 49,
    COUNT
};

// What a state does with an operation: one word per cell of the table.
enum class McAction : uint8_t {
    Refuse,         // false, nothing done (BackgroundProc: nothing; ElapsedTime: 0)
    Accept,         // true, nothing done (Enter, Exit)
    SetById,        // the parameter set's SetById, marked modified
    GetById,        // the parameter set's GetById
    PlanEstimate,   // re-plans the run-time estimate; the result is false
    UploadAll,      // every persistent board parameter, then UpdateConfig
    Connect,        // connect worker
    ConnectOrFail,  // connect worker, or else OnCommandFailed
    Reset,          // reset worker
    ResetOrFail,    // reset worker, or else OnCommandFailed
    ThcOffReset,    // THC jog off, then the reset worker
    Load,
    Save,
    Clear,
    Rewind,
    Stop,        // the stop worker
    UserStop,    // THC jog off, user stop recorded, then the stop worker
    HeldStop,    // the stop worker; a held run of the program records the user stop
    ThcOffStop,  // THC jog off, then the stop worker (no user stop)
    Hold,
    Run,
    RunFromPoint,
    Home,
    SenseHeight,
    EnterJogJogAxis,  // change to Jog, then the axis jog; or else OnCommandFailed
    JogAxis,          // axis jog, speed 0 meaning the axis's JogSpeedPercent
    EnterJogJogAxes,  // change to Jog, then the Jog state's JogAxes; or else OnCommandFailed
    JogAxesInJog,     // several axes at their factors; directions recorded
    StopAxisJog,      // the axis jog worker with direction 0
    JogOffInJog,      // JogOff of a jogging axis; none for an axis at rest
    JogOffDirect,     // JogOff (the pad's stop: of each axis it names) sent while the board answers; else refused
    ProgramJog,
    AlreadyRunning,  // true, nothing done (a program jog asked for while one runs)
    Rapid,
    Outputs,  // all outputs, sent directly
    Torch,
    TorchOff,   // torch off and the cut outputs, sent directly; on refused
    Override,   // feed override; refused while there is no link
    SetOffset,  // ProgramOffset, then UpdateParameters
    StoreFlag,  // the stored flag or the use-cutting-feed flag
    SetKerf,
    SetRotation,
    Reprocess,
    ClearJogDirections,  // Jog's Enter and Exit
    ExecuteEntry,        // Execute's Enter
    ExecuteExit,         // Execute's Exit
    HomingEnd,           // Home's background step
    JogEnd,              // Jog's background step
    ProgramEnd,          // Execute's background step
    WriteWorkFile,
    ReadWorkFile,
    ThcJog,
    ManualCut,
    SetPosition,
    OutputPin,
    ProgramData,
    Spindle,
    SpindleSpeed,
    SpeedOverride,
    ProgramControl,
    SecondsRunning,  // ElapsedTime in Execute
    Resume,          // the board's Resume, then Execute
};

// A homing counter that reads this is not known (no status is being read).
inline constexpr uint32_t kHomingCountUnknown = 0xFFFFFFFFu;

inline constexpr int kMcStateCount = static_cast<int>(MotionStates::COUNT);
inline constexpr int kMcOpCount = static_cast<int>(McOp::COUNT);

// The table itself: the action of every operation (row) in every state
// (column, in MotionStates order). Defined in McState.cpp.
extern const std::array<std::array<McAction, kMcStateCount>, kMcOpCount> kMcAcceptance;

inline McAction McActionFor(McOp op, MotionStates state) {
    return kMcAcceptance[static_cast<size_t>(op)][static_cast<size_t>(state)];
}

class McState {
public:
    McState(MotionStates id, MotionController& controller) : id_(id), controller_(controller) {}
    McState(const McState&) = delete;
    McState& operator=(const McState&) = delete;

    MotionStates Id() const { return id_; }
    McAction ActionFor(McOp op) const { return McActionFor(op, id_); }

    // The operations, one per row of the table: each carries out the action
    // of its cell for this state. Only the controller calls them, under its
    // lock; the controller alone is the motion interface.
    bool SetParameter(int32_t id, const void* value);
    bool GetParameter(int32_t id, void* buffer, const size_t* size);
    bool UpdateParameters();
    bool Connect();
    bool Reset();
    bool Reserved5();
    bool LoadProgram(const std::string& path, bool loaderFlag, ProgramLoadMessages& errors);
    bool SaveProgram(const std::string& path);
    bool ClearProgram();
    bool RewindProgram();
    bool Stop();
    bool Hold();
    bool Execute();
    bool ExecuteFromPosition(const Position& point);
    bool Home(const std::vector<int32_t>& axes);
    bool StartIHS();
    bool Jog(int32_t axis, bool positive, float speed);
    bool JogAxes(uint32_t mask, const float factors[6]);
    bool JogOff(int32_t axis);
    bool ProgramJogOn(bool backwards);
    bool ProgramJogOff();
    bool RapidTo(const Position& target);
    bool SetOutputs(uint32_t outputs);
    bool SetTorch(bool on);
    bool SetFeedOverride(float percent);
    bool SetProgramOffset(const Position& offset);
    bool SetStoredFlag(bool flag);
    bool SetUseCuttingFeedRate(bool on);
    bool Reserved28();
    bool Reserved29();
    bool SetKerf(float kerf);
    bool SetRotation(float angle);
    bool ReprocessProgram();

    // The state-change protocol's calls: false cancels the change.
    bool Enter();
    bool Exit();
    // Once per poll turn without a new stop fault. bits: bit 0 = the link
    // reports the board idle now, bit 1 = it did at the previous call.
    void BackgroundProc(int bits);
    bool SaveWork(WorkJob& job);
    bool RestoreWork(WorkRead& work);
    // THC jog: 0 off, 1 up, 2 down.
    bool ThcJog(int32_t direction);
    bool ManualCut(const Position& target);
    bool SetPosition(const Position& position);
    bool Reserved42();
    bool SetOutputPin(const OutputPin& pin, bool on, bool immediate);
    bool LoadProgramData(uint32_t target, const void* data, uint32_t size);
    bool Spindle(int32_t line, int32_t state, uint8_t speed);
    bool SpindleSpeed(int32_t line, uint32_t speed, bool third);
    bool SpindleSpeedOverride(float percent);
    bool SetProgramControl(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth);
    // Seconds since the running program started; 0 outside Execute.
    float ElapsedTime();
    // Lets a held program run on: only Hold accepts it.
    bool Resume();

protected:
    // The table refuses the operation in this state: false, nothing done.
    bool Refused();
    // The operator stopped a run of the program: the point to resume from is
    // where the machine stands.
    void RecordUserStop();
    // A board that restarted has lost its references: what starts a program
    // or a move to a position waits until they are made again. True (counted
    // as a refusal) while an axis is left to reference.
    bool RefusedUnreferenced();

    MotionStates id_;
    MotionController& controller_;
};

class McStateInit : public McState {
public:
    explicit McStateInit(MotionController& controller) : McState(MotionStates::Init, controller) {}

protected:
    McStateInit(MotionStates id, MotionController& controller) : McState(id, controller) {}
};

class McStateDisconnected : public McStateInit {
public:
    explicit McStateDisconnected(MotionController& controller)
        : McStateInit(MotionStates::Disconnected, controller) {}
};

class McStateIdle : public McStateInit {
public:
    explicit McStateIdle(MotionController& controller) : McStateInit(MotionStates::Idle, controller) {}
};

class McStateHome : public McState {
public:
    explicit McStateHome(MotionController& controller) : McState(MotionStates::Home, controller) {}
    // HomingDoneCount when homing began; the board raises it when an axis is done.
    uint32_t rememberedDoneCount = 0;
    // HomeMultipleDoneCount then; the board raises it when the whole order is done.
    uint32_t rememberedRunCount = 0;
    uint32_t axisCount = 0;  // axes in the order sent
    std::array<int32_t, 6> order{};  // the order sent, its first axisCount axes
    uint32_t axisMask = 0;   // and which: bit n for axis n
    bool stopped = false;    // a stop went to the board: homing ends where it stands
};

class McStateJog : public McState {
public:
    explicit McStateJog(MotionController& controller) : McState(MotionStates::Jog, controller) {}
    // A poll has seen the board moving since the jog last started from rest
    // (no axis recorded jogging before the start).
    bool seenMoving = false;
};

class McStateExecute : public McState {
public:
    explicit McStateExecute(MotionController& controller) : McState(MotionStates::Execute, controller) {}
    int32_t thcJogState = 0;            // 0 off, 1 up, 2 down
    int32_t idleEventCountAtEntry = 0;  // the link's idle-event count when the run began
    // The operator stopped the run; its Exit records the stop point (a held
    // run's stop records it at once, and the run cannot be resumed).
    bool userStop = false;
    // A run of the loaded program (from its start, from a point, a program
    // jog). Only such a run clears, records or moves the point a stopped run
    // offers to resume from; rapids, manual cuts and the torch and height
    // sequences leave it alone. Taken from entersRun by Enter, so that the
    // Exit of a run that a rapid follows still sees its own.
    bool programRun = false;
    bool entersRun = false;
};

class McStateHold : public McState {
public:
    explicit McStateHold(MotionController& controller) : McState(MotionStates::Hold, controller) {}
};

class McStateEmergency : public McState {
public:
    explicit McStateEmergency(MotionController& controller)
        : McState(MotionStates::EmergencyStop, controller) {}
};
