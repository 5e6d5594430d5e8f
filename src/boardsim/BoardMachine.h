#pragma once
// The simulated motion-controller board without its network side: it takes
// command messages, answers them as the board does, and carries out its
// command queue over simulated time (moves at their feed with the axes'
// accelerations, arcs, probing, delays, torch and outputs, homing, jogging).
// A record of every command taken, in order, lets tests check what the
// machine did.
//
// Thread rule: none; BoardSimulator serialises every call under its lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "core/GeometryTypes.h"
#include "protocol/CommandMessage.h"

namespace boardsim {

// Parameter ids that the board itself reports or reads. Values are the
// wire numbers of the parameter records.
namespace board_id {
inline constexpr uint32_t MachineMode = 1;
inline constexpr uint32_t CurrentLineNumber = 2;
inline constexpr uint32_t MachineCoordinate = 3;
inline constexpr uint32_t PulserPosition = 4;
inline constexpr uint32_t InputsState = 5;
inline constexpr uint32_t OutputsState = 6;
inline constexpr uint32_t CurrentVoltage = 10;
inline constexpr uint32_t ZBaseOffset = 11;
inline constexpr uint32_t Version = 15;
inline constexpr uint32_t TraverseMaxFeedRate = 16;
inline constexpr uint32_t SoftLimitsOn = 19;
inline constexpr uint32_t SetPointVoltage = 24;
inline constexpr uint32_t ThcMovement = 28;
inline constexpr uint32_t TorchSpindleOutput = 31;
inline constexpr uint32_t OxyCutState = 43;
inline constexpr uint32_t ServoOn = 50;
inline constexpr uint32_t HomingDoneCount = 54;
inline constexpr uint32_t ProbeInput = 57;
inline constexpr uint32_t RirovoStartCount = 59;
inline constexpr uint32_t TotalDistance = 60;
inline constexpr uint32_t ArcOnState = 61;
inline constexpr uint32_t ProbedPosition = 65;
inline constexpr uint32_t CurrentFeedRate = 66;
inline constexpr uint32_t CurrentThcOffset = 67;
inline constexpr uint32_t IsConnected = 68;
inline constexpr uint32_t IsIdle = 69;
inline constexpr uint32_t StopFault = 72;
inline constexpr uint32_t StopFaultSubCode = 73;
inline constexpr uint32_t CurrentSpindleRPM = 80;
inline constexpr uint32_t HomeMultipleDoneCount = 81;
inline constexpr uint32_t ThcState = 95;
inline constexpr uint32_t ThcVelocity = 96;
inline constexpr uint32_t MotionQueueSize = 2000;
inline constexpr uint32_t MoveBufferSize = 2001;
inline constexpr uint32_t SegQueueSize = 2002;
inline constexpr uint32_t Encoder0 = 2007;
inline constexpr uint32_t Encoder1 = 2008;
// Axis n (0 = X) parameters: (n + 1) * 100 + k.
inline constexpr uint32_t AxisUnits(int axis) { return static_cast<uint32_t>((axis + 1) * 100 + 8); }
inline constexpr uint32_t AxisVelocity(int axis) { return static_cast<uint32_t>((axis + 1) * 100 + 5); }
inline constexpr uint32_t AxisAcceleration(int axis) { return static_cast<uint32_t>((axis + 1) * 100 + 6); }
inline constexpr uint32_t AxisSoftMin(int axis) { return static_cast<uint32_t>((axis + 1) * 100 + 9); }
inline constexpr uint32_t AxisSoftMax(int axis) { return static_cast<uint32_t>((axis + 1) * 100 + 10); }
}  // namespace board_id

// The status values the board reports by GetParameters, with their sizes.
struct StatusValueInfo {
    uint32_t id;
    uint8_t size;
};
inline constexpr std::array<StatusValueInfo, 31> kStatusValues = {{
    {board_id::MachineCoordinate, 24}, {board_id::PulserPosition, 24}, {board_id::IsIdle, 1},
    {board_id::IsConnected, 1},        {board_id::StopFault, 4},        {board_id::StopFaultSubCode, 4},
    {board_id::CurrentLineNumber, 4},  {board_id::HomingDoneCount, 4},  {board_id::CurrentFeedRate, 4},
    {board_id::InputsState, 8},        {board_id::OutputsState, 4},     {board_id::ArcOnState, 1},
    {board_id::ThcMovement, 4},        {board_id::ThcState, 4},         {board_id::ThcVelocity, 4},
    {board_id::ProbedPosition, 24},    {board_id::CurrentThcOffset, 4}, {board_id::CurrentVoltage, 4},
    {board_id::CurrentSpindleRPM, 4},  {board_id::HomeMultipleDoneCount, 4}, {board_id::ZBaseOffset, 4},
    {board_id::MotionQueueSize, 4},    {board_id::MoveBufferSize, 4},   {board_id::SegQueueSize, 4},
    {board_id::Version, 4},            {board_id::ServoOn, 1},          {board_id::RirovoStartCount, 4},
    {board_id::TotalDistance, 4},      {board_id::OxyCutState, 4},      {board_id::Encoder0, 4},
    {board_id::Encoder1, 4},
}};

// Reply status values of the simulated board (0 = carried out).
enum class BoardStatus : uint16_t {
    Done = 0,
    UnknownCommand = 1,
    BadLength = 2,       // payload shorter than the command's layout
    Faulted = 3,         // a stop fault is active: motion refused until Reset
    BadArgument = 4,     // e.g. a homing list or program piece out of range
    Refused = 5,         // refused on a test's request
};

// One command the board took, in the order taken. Commands of the motion
// queue get their simulated start and end times when executed.
struct BoardRecord {
    CommandCode code{};
    bool hasLine = false;
    int32_t line = 0;               // the payload's line number, when the command has one
    bool queuedOnBoard = false;     // went into the board's motion queue
    uint32_t commandSequence = 0;   // the message's sequence field
    std::vector<uint8_t> payload;   // as received
    int64_t takenUs = 0;            // simulated time of arrival
    int64_t startedUs = -1;         // simulated time its execution began
    int64_t finishedUs = -1;        // and ended (-1: not yet, or dropped by Stop/Reset/fault)
    // Status and parameter reads the board had answered since it was
    // switched on, when it took this command: 0 means nothing it said could
    // have told the sender that it had started over.
    uint64_t readsAnsweredBefore = 0;
};

// What the machine looks like now.
struct BoardSnapshot {
    Position position;
    Position probedPosition;
    int32_t line = 0;
    bool idle = true;
    bool held = false;
    uint32_t stopFault = 0;
    uint32_t stopFaultSubCode = 0;
    uint32_t homingDoneCount = 0;
    uint32_t homeMultipleDoneCount = 0;
    uint64_t inputs = 0;
    uint32_t outputs = 0;  // with the torch output's pin while the torch is on
    bool torchOn = false;
    bool arcOn = false;
    uint32_t arcWait = 0;
    float feedOverride = 1.0f;
    float feedRate = 0.0f;  // mm/min along the path now
    size_t queued = 0;      // commands waiting in the motion queue
    bool homing = false;    // axes of a Home command still to be homed
    std::array<double, 6> jogSpeed{};  // mm/s per axis of a jog under way, signed
    int64_t nowUs = 0;
};

// A speed profile along one move: accelerate from the entry speed, cruise,
// decelerate to the exit speed. Speeds mm/s, acceleration mm/s², length mm,
// times s.
struct SpeedProfile {
    double v0 = 0.0, vc = 0.0, v1 = 0.0, a = 1.0, length = 0.0;
    double ta = 0.0, tc = 0.0, td = 0.0;
    static SpeedProfile Make(double length, double v0, double v1, double vmax, double a);
    double Duration() const;
    double Distance(double t) const;
};

class BoardMachine {
public:
    // Commands the motion queue holds before the board answers busy (NACK).
    static constexpr size_t kMotionQueueCapacity = 4096;

    BoardMachine();

    // Takes one command message of length bytes (header and payload) and
    // writes the reply message (header and payload) into reply, which holds
    // CommandMessage::kSize bytes. The reply's size, or nullopt when the board
    // is busy and did not take the command (the caller answers NACK).
    std::optional<size_t> Execute(const uint8_t* request, size_t length, uint8_t* reply);

    // Lets dtUs microseconds of simulated time pass.
    void Advance(int64_t dtUs);
    int64_t NowUs() const { return nowUs; }

    // Test controls.
    void SetInputs(uint64_t inputs);
    void SetInput(int pin, bool active);        // pin 1-based
    // The arc voltage reported while the torch is lit. Until a test sets one,
    // a plasma arc reads the set point voltage with a little noise, as a
    // torch at its height does; oxy-fuel has no arc and reads 0.
    void SetArcVoltage(float volts);
    void SetEncoders(uint32_t first, uint32_t second);
    // The probe input reads active while Z is at or below this height.
    void SetPlateSurface(std::optional<float> z);
    // Stops the machine as a fault does: motion queue dropped, torch off.
    void InjectStopFault(uint32_t fault, uint32_t subCode);
    // Stops everything as the Stop command does.
    void Halt() { DropQueue(); }
    // A faulty board: its Stop command keeps the torch lit (the torch-off
    // still puts it out).
    void SetStopLeavesTorchLit(bool on) { stopLeavesTorchLit = on; }
    // The next count commands with this code are answered with status.
    void RefuseNext(CommandCode code, BoardStatus status, int count);
    // The next count commands are answered NACK (busy) and not taken; with
    // `only`, the next count commands of that code, others taken as usual.
    void NackNext(int count, std::optional<CommandCode> only = std::nullopt);
    // Time that homing one axis takes.
    void SetHomingTimeMs(int ms) { homingTimeUs = static_cast<int64_t>(ms) * 1000; }
    // The board switched off and on: what it was doing, its position, its
    // counters and the parameters the program gave it all start over. The
    // test controls (inputs, plate, arc voltage, homing time, refusals) and
    // the record of commands taken stay, as does simulated time.
    void PowerCycle();

    BoardSnapshot Snapshot() const;
    const std::vector<BoardRecord>& Records() const { return records; }
    // The stored bytes of a parameter set by SetParameters (or reported).
    std::optional<std::vector<uint8_t>> Parameter(uint32_t id) const;

private:

    BoardStatus Take(CommandCode code, const uint8_t* payload, size_t payloadLength, uint32_t sequence,
                     uint8_t* replyPayload, size_t* replyLength);
    bool IsMotionQueued(CommandCode code, const uint8_t* payload) const;
    // A direct command that only switches the torch or outputs off.
    bool SwitchesOffNow(CommandCode code, const uint8_t* payload) const;
    void ApplyImmediate(CommandCode code, const uint8_t* payload, size_t record);
    // What a queued move asks of the machine when it starts at `from`.
    struct MovePlan {
        bool move = false;     // a MoveTo or ArcTo
        bool path = false;     // its path flag: it may blend into the next path move
        double length = 0.0;   // mm
        double vmax = 0.0;     // mm/s: feed, axis velocities, the arc's centripetal limit
        double accel = 1.0;    // mm/s²
        Vector3 startDirection, endDirection;  // unit tangents, x y z
        Position end;
    };
    MovePlan PlanMove(const BoardRecord& record, const Position& from) const;
    double JunctionSpeed(const MovePlan& before, const MovePlan& after) const;
    double ExitSpeed(const MovePlan& current, double entry) const;
    double LineAcceleration(const Position& delta) const;
    double LineSpeedLimit(const Position& delta) const;
    void StartLeg(const Position& end, double vmax, double accel, bool probeLeg);
    void ReplanActive();
    void StartNext();
    int64_t Step(int64_t dtUs);  // advances the active command; returns time used
    void FinishActive();
    void DropQueue();
    // With soft limits on, an axis that moved past its limit since `before`
    // is stopped there, with the soft-limit fault, as a board does.
    void StopAtSoftLimits(const Position& before);
    bool Idle() const;
    bool ProbeInputActive() const;
    uint32_t OutputsNow() const;
    float ArcVoltageNow() const;
    float ParameterF32(uint32_t id, float fallback) const;
    std::vector<uint8_t> ReportValue(uint32_t id) const;
    void SetParameterBytes(uint32_t id, const uint8_t* value, size_t length);

    int64_t nowUs = 0;
    uint64_t readsAnswered = 0;  // since the board was switched on
    std::vector<BoardRecord> records;
    std::deque<size_t> motionQueue;  // indices into records
    std::optional<size_t> active;    // index into records
    // Execution state of the active command.
    Position startPosition, endPosition;
    Vector3 arcCentre;
    bool arcClockwise = false;
    double arcStartAngle = 0.0, arcSweep = 0.0, arcRadius = 0.0;
    double pathLength = 0.0, vmax = 0.0, accel = 1.0, elapsedS = 0.0, durationS = 0.0;
    SpeedProfile profile;     // of the part of the active move left when it was (re)planned
    double profileStart = 0.0;  // mm of the active move done before its profile
    std::optional<MovePlan> activePlan;  // the active move, while it may blend into the next
    double speedNow = 0.0;  // mm/s at the end of the last move, when it blends into the next
    bool probing = false;
    // The touch sequence of a height probe: after the probing leg, the rise
    // to the pierce height above where it touched (mm), when set.
    std::optional<float> riseAfterTouch;
    // Before it, the probing leg that follows the descent to the approach height.
    std::optional<Position> probeAfterApproach;
    double touchSpeed = 0.0;  // mm/s of the probing leg
    bool waitingRelease = false;  // a delay of kind 1 or 2 waits for command 34

    Position position;
    Position probedPosition;
    int32_t line = 0;
    bool held = false;
    uint32_t stopFault = 0, stopFaultSubCode = 0;
    bool stopLeavesTorchLit = false;
    uint32_t homingDone = 0, homeMultipleDone = 0;
    std::vector<int32_t> homingAxes;
    int64_t homingLeftUs = 0;
    int64_t homingTimeUs = 200000;
    std::array<double, 6> jogVelocity{};  // mm/s per axis
    uint64_t inputs = 0;
    uint32_t outputs = 0;
    bool torchOn = false;
    uint32_t arcWait = 0;
    uint32_t spindleRpm = 0;
    uint32_t thcState = 0;
    std::optional<float> arcVoltage;  // set by a test; none: near the set point
    float feedOverride = 1.0f;
    float feedRate = 0.0f;
    uint32_t encoders[2] = {0, 0};
    std::optional<float> plateSurface;
    double totalDistance = 0.0;
    uint32_t torchStarts = 0;
    std::map<uint32_t, std::vector<uint8_t>> parameters;
    struct Refusal {
        CommandCode code;
        BoardStatus status;
        int count;
    };
    std::vector<Refusal> refusals;
    int nacksLeft = 0;
    std::optional<CommandCode> nackOnly;  // the code NACKed, when not every one
};

}  // namespace boardsim
