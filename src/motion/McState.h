#pragma once
// The controller's eight states. What the controller does with each of its
// operations in each state is one table, kMcAcceptance below: the controller
// looks up its current state's cell and carries out that action through its
// workers or the board link. The state classes only hold the data their own
// actions need.
//
// Thread rule: a state is used only under the controller's lock (each
// operation holds it, whichever thread calls it, and so does each poll turn),
// so its fields need no lock of their own.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/MotionTypes.h"

// Every operation the table decides, one row each: the 33 operations of the
// motion interface in their order, then the controller's own.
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
    explicit McState(MotionStates id) : id_(id) {}
    McState(const McState&) = delete;
    McState& operator=(const McState&) = delete;

    MotionStates Id() const { return id_; }

private:
    MotionStates id_;
};

class McStateInit : public McState {
public:
    McStateInit() : McState(MotionStates::Init) {}

protected:
    explicit McStateInit(MotionStates id) : McState(id) {}
};

class McStateDisconnected : public McStateInit {
public:
    McStateDisconnected() : McStateInit(MotionStates::Disconnected) {}
};

class McStateIdle : public McStateInit {
public:
    McStateIdle() : McStateInit(MotionStates::Idle) {}
};

class McStateHome : public McState {
public:
    McStateHome() : McState(MotionStates::Home) {}
    // HomingDoneCount when homing began; the board raises it when an axis is done.
    uint32_t rememberedDoneCount = 0;
    // HomeMultipleDoneCount then; the board raises it when the whole order is done.
    uint32_t rememberedRunCount = 0;
    uint32_t axisCount = 0;  // axes in the order sent
    std::array<int32_t, 6> order{};  // the order sent, its first axisCount axes
    uint32_t axisMask = 0;   // and which: bit n for axis n
    bool stopped = false;    // a stop went to the board: homing ends where it stands
    // The Home got no answer: the board may not have taken it. A board that
    // did is busy homing from that moment until it counts.
    bool unanswered = false;
};

class McStateJog : public McState {
public:
    McStateJog() : McState(MotionStates::Jog) {}
    // The board was seen moving (by a poll or a start's confirmation) since
    // the jog last started from rest (no axis recorded jogging before it).
    bool seenMoving = false;
};

class McStateExecute : public McState {
public:
    McStateExecute() : McState(MotionStates::Execute) {}
    int32_t thcJogState = 0;            // 0 off, 1 up, 2 down
    int32_t idleEventCountAtEntry = 0;  // the link's idle-event count when the run began
    // The operator stopped the run; its Exit records the stop point (a held
    // run's stop records it at once, and the run cannot be resumed).
    bool userStop = false;
    // A stop that ended a cut leaves the torch at cutting height: once the
    // board rests with the torch out it rises to the safe height before the
    // run ends (Owed), and the run lasts until the rise is over (Rising).
    enum class Raise : uint8_t { None, Owed, Rising };
    Raise raise = Raise::None;
    // The rise went out and the board answered it. Unanswered, the board may
    // never have had it: at its next rest below the safe height it is sent
    // again, at most kRiseSends times in all.
    bool riseAnswered = false;
    uint8_t riseSends = 0;
    static constexpr uint8_t kRiseSends = 20;
    // What runs lights the torch near the plate (a run of the program, a
    // manual cut, an oxy-fuel flame lit by hand): its stop owes the rise.
    // Kept while a held run resumes or a rapid queues behind it.
    bool cuts = false;
    // The board's count of torch starts when the run began: a stop is taken
    // for the end of a cut only once the board counts one more.
    uint32_t torchStartsAtEntry = 0;
    // The controller's count of board restarts when the run began: a board
    // that started over since has lost its references, and is not moved.
    uint32_t restartsAtEntry = 0;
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
    McStateHold() : McState(MotionStates::Hold) {}
};

class McStateEmergency : public McState {
public:
    McStateEmergency() : McState(MotionStates::EmergencyStop) {}
};
