/*
 * Simulates the motion board behind the command protocol, in simulated time. Execute checks a
 * request, writes the reply and lets Take either run the command at once or put it in the motion
 * queue; the clock stands still meanwhile. Advance moves the clock in slices, jogs and homes axes,
 * and lets StartNext and Step work through the queue along speed profiles. The queue and the
 * active command are indexes into the kept list of records. A stop fault empties the queue and
 * blocks motion until a reset or power cycle clears it. Status values are computed from this state
 * when asked for.
 */
#include "boardsim/BoardMachine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "protocol/WireBytes.h"

namespace boardsim {
namespace {

namespace ps = payload_size;

constexpr double kPi = 3.14159265358979323846;
constexpr float kDefaultTraverseMmPerMin = 10000.0f;
constexpr float kDefaultProbeMmPerMin = 1000.0f;
constexpr float kDefaultAcceleration = 300.0f;  // mm/s², the parameter set's default
constexpr int64_t kStepUs = 1000;               // finest step of simulated time
constexpr uint32_t kFirmwareVersion = 1;
constexpr float kDefaultSetPointVoltage = 160.0f;  // the parameter set's default
constexpr int32_t kOxycutMode = 2;                 // MachineMode of oxy-fuel cutting
constexpr uint32_t kSoftLimitFault = 3;

// What the board knows of each command: the payload bytes it needs at least,
// whether the payload begins with a line number, and whether a stop fault
// refuses it (it would move the machine or switch the torch).
struct CommandInfo {
    CommandCode code;
    int required;
    bool hasLine;
    bool motion;
};
// The order of the rows does not matter, as FindCommand searches them. The two parameter commands
// need only their four-byte list length here; RecordList checks the rest. JogOff is not marked as
// motion, so a jog can be ended on a faulted board.
constexpr CommandInfo kCommands[] = {
    {CommandCode::Reset, 0, false, false},
    {CommandCode::Stop, 0, false, false},
    {CommandCode::Hold, 0, false, false},
    {CommandCode::Resume, 0, false, false},
    {CommandCode::UpdateConfig, 0, false, false},
    {CommandCode::SetFirmwareUpdateMode, ps::kFirmwareGuard, false, false},
    {CommandCode::Reboot, ps::kFirmwareGuard, false, false},
    {CommandCode::GetStatus, 0, false, false},
    {CommandCode::Setposition, ps::kSetposition, false, false},
    {CommandCode::FeedOverride, ps::kOverride, false, false},
    {CommandCode::SpindleSpeedOverride, ps::kOverride, false, false},
    {CommandCode::SetParameters, 4, false, false},
    {CommandCode::GetParameters, 4, false, false},
    {CommandCode::JogOn, ps::kJog, true, true},
    {CommandCode::JogAxes, ps::kJogAxes, true, true},
    {CommandCode::JogOff, ps::kJog, true, false},
    {CommandCode::Command18, ps::kCommand18, false, false},
    {CommandCode::Home, ps::kHome, true, true},
    {CommandCode::MoveTo, ps::kMoveTo, true, true},
    {CommandCode::ProbeTo, ps::kProbeTo, true, true},
    {CommandCode::ProbeToWithFeed, ps::kProbeToWithFeed, true, true},
    {CommandCode::ArcTo, ps::kArcTo, true, true},
    {CommandCode::Delay, ps::kDelay, true, true},
    {CommandCode::Spindle, ps::kSpindle, true, true},
    {CommandCode::SpindleSpeed, ps::kSpindle, true, true},
    {CommandCode::SetOutput, ps::kSetOutput, true, true},
    {CommandCode::SetOutputs, ps::kSetOutputs, true, true},
    {CommandCode::LoadProgramSegment, ps::kProgramSegment, false, false},
    {CommandCode::SetProgramControl, ps::kSetProgramControl, false, false},
    {CommandCode::ThcControl, ps::kThcControl, true, true},
    {CommandCode::ThcJog, ps::kThcJog, false, false},
    {CommandCode::UpdateConfigWithFlag, ps::kUpdateConfigFlag, false, false},
};
// Every code from 1 to 34 but the two unused ones.
static_assert(std::size(kCommands) == 32);

// Null means the code is unknown. Execute turns that into the UnknownCommand status before Take
// runs, which is why Take uses the result without a test.
const CommandInfo* FindCommand(CommandCode code) {
    for (const CommandInfo& c : kCommands) {
        if (c.code == code) {
            return &c;
        }
    }
    return nullptr;
}

// The byte length of the record list that a SetParameters or GetParameters
// payload carries, when the list is whole: every record's header and value
// lie inside it, and it inside the payload.
std::optional<uint32_t> RecordList(const uint8_t* payload, size_t payloadLength) {
    // The caller must have made sure of four payload bytes: this read and the subtraction below
    // depend on it, and the command table demands them.
    const uint32_t length = wire::LoadU32(payload);
    if (length > static_cast<uint32_t>(ps::kParameterArea) || payloadLength - 4 < length) {
        return std::nullopt;
    }
    for (size_t at = 0; at < length;) {
        if (length - at < 4) {
            return std::nullopt;
        }
        // A header holds the id in its low 24 bits and the value's byte count in the top 8. For
        // example 0x04000015 is id 21 with 4 value bytes, so the next record begins 8 bytes on; in
        // a list of 8 bytes, a count of 5 would be refused.
        const size_t valueLength = wire::LoadU32(payload + 4 + at) >> 24;
        if (length - at - 4 < valueLength) {
            return std::nullopt;
        }
        at += 4 + valueLength;
    }
    return length;
}

// True when the f32 fields from byte `from` up to `to` are all finite numbers.
bool FiniteFloats(const uint8_t* p, size_t from, size_t to) {
    // A field that would reach past the end of the range is not read.
    for (size_t at = from; at + 4 <= to; at += 4) {
        if (!std::isfinite(wire::LoadF32(p + at))) {
            return false;
        }
    }
    return true;
}

// The float fields of a command: a NaN or infinite feed, target or speed is
// refused, never moved to.
bool FloatsAreFinite(CommandCode code, const uint8_t* p) {
    // The ranges follow each payload's layout: a line move has its feed at byte 4 and its target
    // in bytes 8 to 31, and an arc goes on with the centre and the direction up to byte 55.
    // Integer fields are left out, because their bit patterns may look like a NaN.
    switch (code) {
        case CommandCode::MoveTo:
        case CommandCode::ProbeTo:
        case CommandCode::ProbeToWithFeed:
            return FiniteFloats(p, 4, 32);
        case CommandCode::ArcTo: return FiniteFloats(p, 4, 56);
        case CommandCode::Setposition: return FiniteFloats(p, 0, 24);
        case CommandCode::FeedOverride: return FiniteFloats(p, 0, 4);
        case CommandCode::JogOn: return FiniteFloats(p, 8, 12);
        case CommandCode::JogAxes: return FiniteFloats(p, 8, 32);
        default: return true;
    }
}

Position LoadPosition(const uint8_t* p) {
    Position pos;
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        pos[axis] = wire::LoadF32(p + 4 * axis);
    }
    return pos;
}

void StorePosition(uint8_t* p, const Position& pos) {
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        wire::StoreF32(p + 4 * axis, pos[axis]);
    }
}

std::vector<uint8_t> U32Bytes(uint32_t v) {
    std::vector<uint8_t> b(4);
    wire::StoreU32(b.data(), v);
    return b;
}

std::vector<uint8_t> F32Bytes(float v) {
    std::vector<uint8_t> b(4);
    wire::StoreF32(b.data(), v);
    return b;
}

std::vector<uint8_t> PositionBytes(const Position& p) {
    // Six axes of four bytes each.
    std::vector<uint8_t> b(24);
    StorePosition(b.data(), p);
    return b;
}

// Board parameters the motion reads (wire ids).
constexpr uint32_t kCvModeOnId = 21;
constexpr uint32_t kCvErrorId = 22;
constexpr uint32_t kAproximationHeightId = 47;
constexpr uint32_t kPierceHeightId = 48;
constexpr uint32_t kTouchFeedRateId = 51;
constexpr double kStraightJunctionRadius = 10000.0;  // mm, a straight continuation
constexpr size_t kLookAhead = 64;                    // queued moves the planner reads ahead

// What a parameter the program has not set since power-on reads: the
// board's own defaults, whatever the question carried. Every axis starts at
// 1000 steps per mm; every other value starts at 0 (the answer's length is
// the question's).
std::vector<uint8_t> PowerOnValue(uint32_t id) {
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        if (id == board_id::AxisUnits(axis)) {
            return F32Bytes(1000.0f);
        }
    }
    return {};
}

}  // namespace

// Accelerate, cruise, decelerate over a length, from an entry to an exit
// speed (a triangle when the cruise speed is never reached).
double SpeedProfile::Duration() const { return ta + tc + td; }

// Integrates the speed phase by phase. With length 100, no entry or exit speed, cruise speed 10
// and acceleration 10, the phases last 1, 9 and 1 s: time 0.5 gives 1.25, time 5 gives 5 + 10 * 4
// = 45, and time 10.5 gives 98.75. Times outside the profile give 0 or the full length, so the end
// is met exactly.
double SpeedProfile::Distance(double t) const {
    if (t <= 0.0) {
        return 0.0;
    }
    if (t >= Duration()) {
        return length;
    }
    if (t < ta) {
        return v0 * t + 0.5 * a * t * t;
    }
    const double da = v0 * ta + 0.5 * a * ta * ta;
    if (t < ta + tc) {
        return da + vc * (t - ta);
    }
    const double u = t - ta - tc;
    return std::min(length, da + vc * tc + vc * u - 0.5 * a * u * u);
}

// Negative lengths and speeds count as zero, and the acceleration gets a tiny floor because it is
// a divisor below. The caller should pass an entry speed from which the exit speed can be reached
// within the length; otherwise the braking phase is longer than the path and Distance just stops
// at the length.
SpeedProfile SpeedProfile::Make(double length, double v0, double v1, double vmax, double a) {
    SpeedProfile p;
    p.length = std::max(0.0, length);
    p.a = std::max(a, 1e-9);
    p.v0 = std::max(0.0, v0);
    p.v1 = std::max(0.0, v1);
    if (p.length <= 0.0) {
        p.vc = p.v1;
        return p;
    }
    // The top speed of a profile without a cruise phase, from setting the distances for speeding
    // up and slowing down equal to the length. With length 2.5, acceleration 10 and rest at both
    // ends it is sqrt(25) = 5, reached after 0.5 s.
    const double peak = std::sqrt((2.0 * p.a * p.length + p.v0 * p.v0 + p.v1 * p.v1) * 0.5);
    // The cruise speed may not fall below the entry or exit speed, or a phase time would turn
    // negative. The last value keeps the division for the cruise time away from zero.
    p.vc = std::max({std::min(vmax, peak), p.v0, p.v1, 1e-6});
    p.ta = (p.vc - p.v0) / p.a;
    p.td = (p.vc - p.v1) / p.a;
    const double da = (p.vc * p.vc - p.v0 * p.v0) / (2.0 * p.a);
    const double dd = (p.vc * p.vc - p.v1 * p.v1) / (2.0 * p.a);
    // Rounding can make the two ramps slightly longer than the path; the cruise phase is then
    // zero, not negative.
    p.tc = std::max(0.0, (p.length - da - dd) / p.vc);
    return p;
}

namespace {

}  // namespace

BoardMachine::BoardMachine() = default;

// No value means that the request gets no answer: it is shorter than a header, a scripted nack
// applies, or the motion queue is full. In other cases a status is sent back, refusals included.
// The reply buffer must hold CommandMessage::kSize bytes, since that much is cleared even for a
// short answer.
std::optional<size_t> BoardMachine::Execute(const uint8_t* request, size_t length, uint8_t* reply) {
    if (length < CommandMessage::kHeaderSize) {
        return std::nullopt;
    }
    const auto code = static_cast<CommandCode>(wire::LoadU16(request));
    const uint32_t sequence = wire::LoadU32(request + 4);
    const uint8_t* payload = request + CommandMessage::kHeaderSize;
    const size_t payloadLength = length - CommandMessage::kHeaderSize;
    // A nack limited to one code lets other commands pass without using up the count. The test
    // comes before the table lookup, so a nacked request leaves no record and changes nothing
    // else.
    if (nacksLeft > 0 && (!nackOnly || *nackOnly == code)) {
        --nacksLeft;
        return std::nullopt;
    }
    const CommandInfo* info = FindCommand(code);
    const int required = info != nullptr ? info->required : -1;
    // The length is tested before IsMotionQueued, which reads fixed payload offsets without a
    // check of its own. Immediate commands get through a full queue, so a stop still works then.
    if (required >= 0 && payloadLength >= static_cast<size_t>(required) && IsMotionQueued(code, payload) &&
        motionQueue.size() >= kMotionQueueCapacity) {
        return std::nullopt;  // busy: the program asks again later
    }
    std::memset(reply, 0, CommandMessage::kSize);
    wire::StoreU16(reply, static_cast<uint16_t>(code));
    wire::StoreU32(reply + 4, sequence);
    size_t replyPayload = 0;
    BoardStatus status;
    if (required < 0) {
        status = BoardStatus::UnknownCommand;
    } else if (payloadLength < static_cast<size_t>(required)) {
        status = BoardStatus::BadLength;
    } else {
        status = BoardStatus::Done;
        // The first entry with this code and a count left decides the status. Used-up entries stay
        // in the list and are passed over. Requests that are unknown or too short do not use up a
        // refusal.
        for (Refusal& r : refusals) {
            if (r.code == code && r.count > 0) {
                --r.count;
                status = r.status;
                break;
            }
        }
        if (status == BoardStatus::Done) {
            status = Take(code, payload, payloadLength, sequence, reply + CommandMessage::kHeaderSize,
                          &replyPayload);
        }
    }
    wire::StoreU16(reply + 2, static_cast<uint16_t>(status));
    return CommandMessage::kHeaderSize + replyPayload;
}

// Whether the torch and output commands wait their turn depends on a flag in the payload, so the
// code alone is not enough. The payload must already have its required length.
bool BoardMachine::IsMotionQueued(CommandCode code, const uint8_t* payload) const {
    switch (code) {
        case CommandCode::MoveTo:
        case CommandCode::ProbeTo:
        case CommandCode::ProbeToWithFeed:
        case CommandCode::ArcTo:
        case CommandCode::Delay:
        case CommandCode::ThcControl:
            return true;
        case CommandCode::Spindle:
        case CommandCode::SpindleSpeed:
            return payload[8] == 0;  // the immediate flag
        case CommandCode::SetOutput:
        case CommandCode::SetOutputs:
            return wire::LoadU32(payload + 4) == 0;
        default:
            return false;
    }
}

// True just for immediate commands that cannot switch anything on; a queued one would have to wait
// in a queue that a fault keeps from starting.
bool BoardMachine::SwitchesOffNow(CommandCode code, const uint8_t* payload) const {
    switch (code) {
        case CommandCode::Spindle:
            return payload[8] != 0 && payload[9] == 0;
        case CommandCode::SetOutput:
            return wire::LoadU32(payload + 4) != 0 && payload[12] == 0;
        case CommandCode::SetOutputs:
            // No bit may be set that is not set already. With outputs 0110, the word 0010 passes
            // and 1010 does not.
            return wire::LoadU32(payload + 4) != 0 && (wire::LoadU32(payload + 8) & ~outputs) == 0;
        default:
            return false;
    }
}

// Expects a known code and a payload of at least the required length, both checked by Execute.
// Refusals return before any state is changed. The two read commands answer and return early, so
// they leave no record and just raise the read count; the other commands reach the shared
// recording below.
BoardStatus BoardMachine::Take(CommandCode code, const uint8_t* payload, size_t payloadLength, uint32_t sequence,
                               uint8_t* replyPayload, size_t* replyLength) {
    const CommandInfo* info = FindCommand(code);
    // A faulted board refuses what would move or switch on, but still lets
    // the torch and the outputs be switched off at once.
    if (stopFault != 0 && info->motion && !SwitchesOffNow(code, payload)) {
        return BoardStatus::Faulted;
    }
    if (!FloatsAreFinite(code, payload)) {
        return BoardStatus::BadArgument;
    }
    switch (code) {
        case CommandCode::GetStatus: {
            ++readsAnswered;
            wire::StoreU32(replyPayload, stopFault);
            wire::StoreU32(replyPayload + 4, stopFaultSubCode);
            // Bit 0 tells idle, and the kind of wait stands from bit 8 up: a running wait of kind
            // 2 gives 0x200, as the board is not idle during it.
            wire::StoreU32(replyPayload + 8, (Idle() ? 1u : 0u) | (arcWait << 8));
            *replyLength = ps::kStatusReply;
            return BoardStatus::Done;
        }
        case CommandCode::GetParameters: {
            // The whole list is checked before any of it is answered.
            const std::optional<uint32_t> list = RecordList(payload, payloadLength);
            if (!list) {
                return BoardStatus::BadArgument;
            }
            const uint32_t length = *list;
            ++readsAnswered;
            wire::StoreU32(replyPayload, length);
            // The reply repeats the question's list, so the headers come back unchanged and just
            // the values are overwritten. A value lies 8 + at bytes into the reply, after the list
            // length and its own header.
            std::memcpy(replyPayload + 4, payload + 4, length);
            for (size_t at = 0; at < length;) {
                const uint32_t header = wire::LoadU32(payload + 4 + at);
                const uint32_t id = header & 0xFFFFFFu;
                const size_t valueLength = header >> 24;
                // A live status value goes first, then a stored one, then the power-on default.
                std::vector<uint8_t> value = ReportValue(id);
                if (value.empty()) {
                    const auto stored = parameters.find(id);
                    value = stored != parameters.end() ? stored->second : PowerOnValue(id);
                }
                // The question sets the size: a longer value is cut and a shorter one filled with
                // zeros. Asking for the 8-byte input state with 4 bytes gives inputs 1 to 32.
                value.resize(valueLength, 0);
                if (valueLength > 0) {
                    std::memcpy(replyPayload + 8 + at, value.data(), valueLength);
                }
                at += 4 + valueLength;
            }
            *replyLength = 4 + length;
            return BoardStatus::Done;
        }
        case CommandCode::SetParameters: {
            const std::optional<uint32_t> list = RecordList(payload, payloadLength);
            if (!list) {
                return BoardStatus::BadArgument;
            }
            const uint32_t length = *list;
            for (size_t at = 0; at < length;) {
                const uint32_t header = wire::LoadU32(payload + 4 + at);
                SetParameterBytes(header & 0xFFFFFFu, payload + 8 + at, header >> 24);
                at += 4 + (header >> 24);
            }
            break;
        }
        case CommandCode::Home: {
            // The axes are collected and checked in full before the homing state is touched, so a
            // bad axis leaves a running homing alone. An accepted list replaces the axes still
            // waiting and restarts the time; an empty list is accepted and homes nothing.
            const int32_t count = wire::LoadI32(payload + 4);
            if (count < 0 || count > Position::kAxes) {
                return BoardStatus::BadArgument;
            }
            std::vector<int32_t> axes;
            for (int32_t i = 0; i < count; ++i) {
                const int32_t axis = wire::LoadI32(payload + 8 + 4 * i);
                if (axis < 0 || axis >= Position::kAxes) {
                    return BoardStatus::BadArgument;
                }
                axes.push_back(axis);
            }
            homingAxes = axes;
            homingLeftUs = homingTimeUs;
            break;
        }
        case CommandCode::JogOn:
        case CommandCode::JogOff: {
            const int32_t axis = wire::LoadI32(payload + 4);
            // ApplyImmediate uses the axis as an index into the jog speeds, so it must be in range
            // before the command gets there.
            if (axis < 0 || axis >= Position::kAxes) {
                return BoardStatus::BadArgument;
            }
            break;
        }
        case CommandCode::LoadProgramSegment:
            if (wire::LoadU32(payload + 8) > static_cast<uint32_t>(ps::kProgramSegmentData)) {
                return BoardStatus::BadArgument;
            }
            break;
        case CommandCode::SetFirmwareUpdateMode:
        case CommandCode::Reboot:
            // Both guard words must match. An accepted command is then just recorded, as
            // ApplyImmediate has no case for it.
            if (wire::LoadU32(payload + 4) != kFirmwareGuard1 || wire::LoadU32(payload + 8) != kFirmwareGuard2) {
                return BoardStatus::BadArgument;
            }
            break;
        default:
            break;
    }

    BoardRecord record;
    record.code = code;
    record.hasLine = info->hasLine;
    record.line = record.hasLine ? wire::LoadI32(payload) : 0;
    record.queuedOnBoard = IsMotionQueued(code, payload);
    record.commandSequence = sequence;
    // The payload is copied because a queued move is read again when it is planned and started,
    // long after the request buffer may have been reused.
    record.payload.assign(payload, payload + payloadLength);
    record.takenUs = nowUs;
    // Lets a reader of the records tell how many reads the board had answered before it took this
    // command.
    record.readsAnsweredBefore = readsAnswered;
    records.push_back(std::move(record));
    const size_t index = records.size() - 1;
    if (records[index].queuedOnBoard) {
        // The new index must be in the queue before ReplanActive runs, because the look-ahead
        // reads the queue. On a free board StartNext then starts the command without waiting for
        // the next Advance.
        motionQueue.push_back(index);
        ReplanActive();
        StartNext();
    } else {
        ApplyImmediate(code, payload, index);
    }
    return BoardStatus::Done;
}

// Runs a command that takes no simulated time. Take calls it for immediate commands and StartNext
// for queued torch and output commands when their turn comes, so both end up with equal start and
// finish times. Codes without a case are just recorded.
void BoardMachine::ApplyImmediate(CommandCode code, const uint8_t* payload, size_t record) {
    records[record].startedUs = nowUs;
    records[record].finishedUs = nowUs;
    switch (code) {
        case CommandCode::Reset:
            DropQueue();
            stopFault = 0;
            stopFaultSubCode = 0;
            break;
        case CommandCode::Stop: {
            // Remembered first, because DropQueue always puts the torch out. Unlike Reset, Stop
            // leaves a stop fault in place.
            const bool lit = torchOn;
            DropQueue();
            torchOn = lit && stopLeavesTorchLit;
            break;
        }
        case CommandCode::Hold:
            // The active move keeps its elapsed time and stays where it is until Resume, because
            // Advance skips the queue while held.
            held = true;
            break;
        case CommandCode::Resume:
            held = false;
            // Commands may have been queued on a free board during the hold, and nothing has
            // started them yet.
            StartNext();
            break;
        case CommandCode::UpdateConfigWithFlag:
            // Ends a running preheat or pierce wait early and starts the next command at the same
            // instant. With a zero flag or no wait running, the command has no effect beyond its
            // record.
            if (wire::LoadU32(payload) != 0 && waitingRelease) {
                waitingRelease = false;
                arcWait = 0;
                FinishActive();
                StartNext();
            }
            break;
        case CommandCode::Setposition:
            position = LoadPosition(payload);
            break;
        case CommandCode::FeedOverride:
            // Read when a move is planned, so the move already running keeps its speed.
            feedOverride = wire::LoadF32(payload);
            break;
        case CommandCode::JogOn: {
            const int32_t axis = wire::LoadI32(payload + 4);
            const double speed = std::fabs(wire::LoadF32(payload + 8)) / 60.0;
            // The sign comes from the direction word, not from the speed: 600 mm/min with a
            // non-zero word gives -10 mm/s.
            jogVelocity[static_cast<size_t>(axis)] = wire::LoadU32(payload + 12) == 0 ? speed : -speed;
            break;
        }
        case CommandCode::JogAxes:
            for (size_t axis = 0; axis < jogVelocity.size(); ++axis) {
                // Here the speeds carry their own signs, and the whole set is replaced, so an axis
                // sent as zero stops.
                jogVelocity[axis] = wire::LoadF32(payload + 8 + 4 * axis) / 60.0;
            }
            break;
        case CommandCode::JogOff:
            jogVelocity[static_cast<size_t>(wire::LoadI32(payload + 4))] = 0.0;
            break;
        case CommandCode::Spindle:
            torchOn = payload[9] != 0;
            // Counts each switch-on command, also when the torch is already lit.
            torchStarts += torchOn ? 1 : 0;
            break;
        case CommandCode::SpindleSpeed:
            spindleRpm = wire::LoadU32(payload + 4);
            break;
        case CommandCode::SetOutput: {
            const int32_t pin = wire::LoadI32(payload + 8);
            // Pins count from 1, so pin 3 is bit 2, the value 4. A pin outside the word is
            // ignored, though the command still counts as done; a shift by 32 or more would be
            // undefined.
            if (pin >= 1 && pin <= 32) {
                const uint32_t bit = 1u << (pin - 1);
                outputs = payload[12] != 0 ? (outputs | bit) : (outputs & ~bit);
            }
            break;
        }
        case CommandCode::SetOutputs:
            outputs = wire::LoadU32(payload + 8);
            break;
        default:
            break;
    }
}

// The common end of motion for Stop, Reset, faults and power cycles. It clears the hold, the jog
// speeds, the homing list and the torch, but keeps the position, the output word and the fault.
// The records of dropped commands stay in the list, and no finish time is written to them.
void BoardMachine::DropQueue() {
    motionQueue.clear();
    active.reset();
    speedNow = 0.0;
    activePlan.reset();
    riseAfterTouch.reset();
    probeAfterApproach.reset();
    waitingRelease = false;
    probing = false;
    arcWait = 0;
    held = false;
    torchOn = false;
    feedRate = 0.0f;
    jogVelocity.fill(0.0);
    homingAxes.clear();
}

void BoardMachine::InjectStopFault(uint32_t fault, uint32_t subCode) {
    DropQueue();
    stopFault = fault;
    stopFaultSubCode = subCode;
}

// Resets what the board itself would forget. The simulated clock, the records, the inputs, the
// plate surface and a set arc voltage stay, since they describe the surroundings and the run as a
// whole.
void BoardMachine::PowerCycle() {
    DropQueue();
    readsAnswered = 0;
    position = Position();
    probedPosition = Position();
    line = 0;
    stopFault = 0;
    stopFaultSubCode = 0;
    homingDone = 0;
    homeMultipleDone = 0;
    homingLeftUs = 0;
    outputs = 0;
    spindleRpm = 0;
    thcState = 0;
    feedOverride = 1.0f;
    encoders[0] = encoders[1] = 0;
    totalDistance = 0.0;
    torchStarts = 0;
    parameters.clear();
}

// Takes commands off the queue until one needs time. Torch and output commands finish inside the
// loop, so several can pass in one call, at the same simulated instant. While held or faulted,
// nothing is started.
void BoardMachine::StartNext() {
    while (!active && !held && stopFault == 0 && !motionQueue.empty()) {
        const size_t index = motionQueue.front();
        motionQueue.pop_front();
        BoardRecord& r = records[index];
        r.startedUs = nowUs;
        line = r.line;
        const uint8_t* p = r.payload.data();
        // Only a path move continues at the speed the one before it left.
        const double carried = speedNow;
        // A command other than a path move thus makes the next move begin from rest. That agrees
        // with ExitSpeed, whose look-ahead ends at such a command, so the move before it planned
        // to stop.
        speedNow = 0.0;
        switch (r.code) {
            case CommandCode::MoveTo:
            case CommandCode::ArcTo: {
                const MovePlan plan = PlanMove(r, position);
                startPosition = position;
                endPosition = plan.end;
                probing = false;
                riseAfterTouch.reset();
                probeAfterApproach.reset();
                vmax = plan.vmax;
                accel = plan.accel;
                pathLength = plan.length;
                // Zero marks a straight path for Step; just an arc sets it below.
                arcSweep = 0.0;
                if (r.code == CommandCode::ArcTo) {
                    arcCentre = Vector3(wire::LoadF32(p + 32), wire::LoadF32(p + 36), wire::LoadF32(p + 40));
                    arcClockwise = wire::LoadF32(p + 52) < 0.0f;
                    const double sx = startPosition.x - arcCentre.x, sy = startPosition.y - arcCentre.y;
                    arcRadius = std::hypot(sx, sy);
                    arcStartAngle = std::atan2(sy, sx);
                    // Gets the angle back from the planned length, which combines the arc in the
                    // plane and the rise in z as a right triangle. Radius 10 and length 31.416
                    // without a rise give 3.1416, half a circle. The inner max keeps a rounding
                    // error from reaching the square root as a negative number.
                    arcSweep = plan.length > 0.0 && arcRadius > 0.0
                                   ? std::sqrt(std::max(0.0, plan.length * plan.length -
                                                                 static_cast<double>((endPosition.z - startPosition.z) *
                                                                                     (endPosition.z - startPosition.z)))) /
                                         arcRadius
                                   : 0.0;
                }
                // A path move takes the speed the one before left it with and
                // leaves at what the moves queued after it allow.
                const double entry = plan.path ? carried : 0.0;
                const double exit = plan.path ? ExitSpeed(plan, entry) : 0.0;
                // The entry speed is cut to what can still be slowed to the exit speed within the
                // path. For an exit at rest, acceleration 300 and length 1.5, that is sqrt(900) =
                // 30 mm/s, so a carried speed of 50 becomes 30.
                profile = SpeedProfile::Make(pathLength, std::min(entry, std::sqrt(exit * exit + 2.0 * accel * pathLength)),
                                             exit, vmax, accel);
                profileStart = 0.0;
                // Kept for path moves alone, since ReplanActive may raise the exit speed of no
                // other kind.
                if (plan.path) {
                    activePlan = plan;
                }
                elapsedS = 0.0;
                durationS = profile.Duration();
                active = index;
                break;
            }
            case CommandCode::ProbeTo:
            case CommandCode::ProbeToWithFeed: {
                const Position target = LoadPosition(p + 8);
                float feed = r.code == CommandCode::ProbeToWithFeed ? wire::LoadF32(p + 4) : 0.0f;
                if (feed <= 0.0f) {
                    feed = kDefaultProbeMmPerMin;
                }
                riseAfterTouch.reset();
                probeAfterApproach.reset();
                active = index;
                // The fallbacks of these three readings fail the test below, so a board that was
                // not given them makes a plain probing move.
                const float touchFeed = ParameterF32(kTouchFeedRateId, 0.0f);
                const float approach = ParameterF32(kAproximationHeightId, -1.0f);
                const float pierce = ParameterF32(kPierceHeightId, -1.0f);
                const double traverse = std::max(
                    1e-3, static_cast<double>(ParameterF32(board_id::TraverseMaxFeedRate, kDefaultTraverseMmPerMin)) *
                              std::max(0.01f, feedOverride) / 60.0);
                if (r.code == CommandCode::ProbeTo && touchFeed > 0.0f && approach >= 0.0f && pierce >= 0.0f) {
                    // The board's touch sequence with the heights it was given.
                    const Position delta = target - position;
                    // No probing on this leg, so the remembered touch position stays as it is.
                    if (wire::LoadU32(p + 36) != 0) {
                        // Near the last touch: straight to the pierce height above it.
                        Position at = target;
                        at.z = probedPosition.z + pierce;
                        StartLeg(at, std::min(traverse, LineSpeedLimit(at - position)), LineAcceleration(at - position),
                                 false);
                    } else if (position.z > target.z + approach) {
                        // Down to the approach height at full speed; the probe follows.
                        Position at = target;
                        // From z 20 with target z 0, approach height 5 and pierce height 3, the
                        // first leg runs fast to z 5. The probe then goes down at the touch feed,
                        // and a plate at z 1 ends it there, so the last leg rises to about z 4.
                        at.z = target.z + approach;
                        StartLeg(at, std::min(traverse, LineSpeedLimit(at - position)), LineAcceleration(at - position),
                                 false);
                        probeAfterApproach = target;
                        touchSpeed = touchFeed / 60.0;
                        riseAfterTouch = pierce;
                    } else {
                        // Already at or below the approach height, so the probing leg starts at
                        // once. The touch feed is not scaled by the feed override.
                        StartLeg(target, std::min(touchFeed / 60.0, LineSpeedLimit(delta)), LineAcceleration(delta), true);
                        riseAfterTouch = pierce;
                    }
                    break;
                }
                const Position delta = target - position;
                // A plain probe stops where it touches or at its target; with no rise set, Step
                // finishes the command there.
                StartLeg(target,
                         std::min(std::max(1e-3, static_cast<double>(feed) * std::max(0.01f, feedOverride) / 60.0),
                                  LineSpeedLimit(delta)),
                         LineAcceleration(delta), true);
                break;
            }
            case CommandCode::Delay: {
                const int32_t kind = wire::LoadI32(p + 8);
                elapsedS = 0.0;
                durationS = wire::LoadU32(p + 4) / 1000.0;
                // Kinds 1 and 2 can be ended early by the release command, and the kind is
                // reported as arcWait meanwhile. Other kinds are plain delays that just run out.
                waitingRelease = kind == 1 || kind == 2;
                arcWait = waitingRelease ? static_cast<uint32_t>(kind) : 0u;
                active = index;
                break;
            }
            default:
                ApplyImmediate(r.code, p, index);
                r.startedUs = nowUs;
                break;
        }
    }
}

// Does nothing more than drop the plan when no command is active. It leaves speedNow alone,
// because the next path move has yet to read it.
void BoardMachine::FinishActive() {
    activePlan.reset();
    if (!active) {
        return;
    }
    records[*active].finishedUs = nowUs;
    active.reset();
    probing = false;
    feedRate = 0.0f;
}

// Advances the active command by at most dtUs and returns the time used, so that Advance can give
// the rest of the slice to the next command. There must be an active command. A probing sequence
// changes legs here while the same record stays active, so the board does not look idle between
// them.
int64_t BoardMachine::Step(int64_t dtUs) {
    const BoardRecord& r = records[*active];
    if (r.code == CommandCode::Delay) {
        // A held wait ends when the program releases it or when its time is
        // up, whichever comes first; the preheat and pierce waits are given
        // far more time than the release takes.
        const double left = durationS - elapsedS;
        const double used = std::min(left, dtUs / 1e6);
        elapsedS += used;
        // Rounds up to whole microseconds, with a small allowance so that a floating-point
        // 500.0000001 stays 500. The minimum of 1 makes sure that even a command without duration
        // uses up time and the loop in Advance ends.
        const int64_t usedUs = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(used * 1e6 - 1e-6)));
        nowUs += usedUs;
        if (elapsedS >= durationS) {
            waitingRelease = false;
            arcWait = 0;
            FinishActive();
        }
        return usedUs;
    }
    const double used = std::min(durationS - elapsedS, dtUs / 1e6);
    // Distances count from the start of the whole move; profileStart holds the part covered before
    // the profile was last replaced.
    const double before = profileStart + profile.Distance(elapsedS);
    elapsedS += used;
    const double s = profileStart + profile.Distance(elapsedS);
    const double f = pathLength > 0.0 ? std::min(1.0, s / pathLength) : 1.0;
    Position next = startPosition + (endPosition - startPosition) * static_cast<float>(f);
    // On an arc just x and y follow the circle; z and the other axes keep the straight share
    // computed above. The angle grows anticlockwise.
    if (arcSweep > 0.0) {
        const double angle = arcStartAngle + (arcClockwise ? -1.0 : 1.0) * arcSweep * f;
        next.x = static_cast<float>(arcCentre.x + arcRadius * std::cos(angle));
        next.y = static_cast<float>(arcCentre.y + arcRadius * std::sin(angle));
    }
    // Takes the exact target, so that rounding, or a circle whose end radius differs from its
    // start radius, does not leave the position slightly off.
    if (f >= 1.0) {
        next = endPosition;
    }
    totalDistance += s - before;
    feedRate = used > 0.0 ? static_cast<float>((s - before) / used * 60.0) : 0.0f;
    position = next;
    const int64_t usedUs = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(used * 1e6 - 1e-6)));
    nowUs += usedUs;
    // The input is tested after the step, so the touch is seen up to one step late: at 600 mm/min
    // and 1 ms that is 0.01 mm.
    const bool touched = probing && ProbeInputActive();
    if (!touched && elapsedS < durationS) {
        return usedUs;
    }
    // Also stored when the target is reached without a touch, so a changed value alone does not
    // prove contact.
    if (probing) {
        probedPosition = position;
    }
    // Tested before the rise: during the approach both are set, and the probing leg has to come
    // first.
    if (probeAfterApproach) {
        // At the approach height: probe on down at the touch feed.
        const Position target = *probeAfterApproach;
        probeAfterApproach.reset();
        StartLeg(target, std::min(touchSpeed, LineSpeedLimit(target - position)), LineAcceleration(target - position),
                 true);
        return usedUs;
    }
    // The rise itself is not a probing leg, so this branch cannot be taken again when it ends.
    if (probing && riseAfterTouch) {
        // Touched (or reached the target): up to the pierce height above it.
        Position up = position;
        up.z = position.z + *riseAfterTouch;
        riseAfterTouch.reset();
        const double traverse = std::max(
            1e-3, static_cast<double>(ParameterF32(board_id::TraverseMaxFeedRate, kDefaultTraverseMmPerMin)) *
                      std::max(0.01f, feedOverride) / 60.0);
        StartLeg(up, std::min(traverse, LineSpeedLimit(up - position)), LineAcceleration(up - position), false);
        return usedUs;
    }
    // The planned exit speed, which StartNext hands to the next command if that is a path move.
    speedNow = profile.v1;
    FinishActive();
    return usedUs;
}

void BoardMachine::ReplanActive() {
    // A move that started before the next ones arrived planned to stop at
    // its end; as the board reads ahead, it now runs on into them.
    if (!activePlan || !active || held) {
        return;
    }
    const double done = profileStart + profile.Distance(elapsedS);
    MovePlan rest = *activePlan;
    rest.length = std::max(0.0, pathLength - done);
    // The speed at this moment, read from the phase the profile is in: speeding up, cruising or
    // slowing down. The new profile has to start with it, or the motion would jump.
    const double speed = elapsedS <= 0.0 ? profile.v0
                         : elapsedS < profile.ta ? profile.v0 + profile.a * elapsedS
                         : elapsedS < profile.ta + profile.tc ? profile.vc
                         : std::max(0.0, profile.vc - profile.a * (elapsedS - profile.ta - profile.tc));
    const double exit = ExitSpeed(rest, speed);
    // The profile is replaced just to leave faster. A queued command that allows no higher exit
    // speed changes nothing.
    if (!(exit > profile.v1 + 1e-9) || rest.length <= 0.0) {
        return;
    }
    profile = SpeedProfile::Make(rest.length, speed, exit, vmax, accel);
    // The path length stays that of the whole move. After 40 of 100 mm, the new profile covers 60,
    // and Step adds the 40 back, so the position goes on without a jump.
    profileStart = done;
    elapsedS = 0.0;
    durationS = profile.Duration();
}

// One leg of a probing sequence, from rest to rest, starting at the present position. The caller
// marks the record active and sets what follows the leg. Dropping the plan keeps ReplanActive from
// joining the leg to a later move.
void BoardMachine::StartLeg(const Position& end, double legVmax, double legAccel, bool probeLeg) {
    activePlan.reset();
    profileStart = 0.0;
    startPosition = position;
    endPosition = end;
    arcSweep = 0.0;
    probing = probeLeg;
    // A leg without speed would never end.
    vmax = std::max(1e-3, legVmax);
    accel = legAccel;
    pathLength = (end - position).Length();
    profile = SpeedProfile::Make(pathLength, 0.0, 0.0, vmax, accel);
    elapsedS = 0.0;
    durationS = profile.Duration();
}

double BoardMachine::LineAcceleration(const Position& delta) const {
    // Each axis at most at its own acceleration: the path's acceleration is
    // that of the axis that limits it, scaled to the path.
    double worst = 0.0;
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        if (delta[axis] != 0.0f) {
            const double a = std::max(1.0f, ParameterF32(board_id::AxisAcceleration(axis), kDefaultAcceleration));
            worst = std::max(worst, std::fabs(static_cast<double>(delta[axis])) / a);
        }
    }
    const double length = delta.Length();
    // For 30 mm in x at 300 and 40 mm in y at 200, the times are 0.1 and 0.2, so the path gets 50
    // / 0.2 = 250, of which y takes exactly its 200. A move without length gets the default.
    return worst > 0.0 && length > 0.0 ? length / worst : kDefaultAcceleration;
}

double BoardMachine::LineSpeedLimit(const Position& delta) const {
    // No axis faster than its configured velocity (mm/s); an axis the board
    // was given no velocity for sets no limit.
    double worst = 0.0;
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        const float v = ParameterF32(board_id::AxisVelocity(axis), 0.0f);
        if (delta[axis] != 0.0f && v > 0.0f) {
            worst = std::max(worst, std::fabs(static_cast<double>(delta[axis])) / v);
        }
    }
    const double length = delta.Length();
    // With 30 mm in x limited to 100 mm/s and 40 mm in y without a limit, the result is 50 / 0.3 =
    // 166.7 mm/s. The huge value stands for no limit, as callers take the smaller of this and the
    // feed.
    return worst > 0.0 && length > 0.0 ? length / worst : 1e9;
}

// Works out a queued move without changing the board, so the look-ahead can plan moves from
// positions not reached yet. A command that is no move returns a plan with nothing filled in,
// which ends the look-ahead.
BoardMachine::MovePlan BoardMachine::PlanMove(const BoardRecord& r, const Position& from) const {
    MovePlan plan;
    if (r.code != CommandCode::MoveTo && r.code != CommandCode::ArcTo) {
        return plan;
    }
    const uint8_t* p = r.payload.data();
    plan.move = true;
    plan.path = (wire::LoadU32(p + (r.code == CommandCode::ArcTo ? 56 : 32)) & 1u) != 0;
    plan.end = LoadPosition(p + 8);
    float feed = wire::LoadF32(p + 4);
    // A feed of zero or less asks for the traverse speed, and the second test catches a traverse
    // parameter that is itself unusable.
    if (feed <= 0.0f) {
        feed = ParameterF32(board_id::TraverseMaxFeedRate, kDefaultTraverseMmPerMin);
        if (feed <= 0.0f) {
            feed = kDefaultTraverseMmPerMin;
        }
    }
    // Feeds are in mm/min and plans in mm/s: 6000 at an override of 0.5 gives 50. The override
    // counts as at least 0.01, so that a move still ends.
    plan.vmax = std::max(1e-3, static_cast<double>(feed) * std::max(0.01f, feedOverride) / 60.0);
    const Position delta = plan.end - from;
    if (r.code == CommandCode::MoveTo) {
        plan.length = delta.Length();
        plan.accel = LineAcceleration(delta);
        plan.vmax = std::min(plan.vmax, LineSpeedLimit(delta));
        const Vector3 d(delta.x, delta.y, delta.z);
        const double l = d.Length();
        // The length covers every axis, but the direction just x, y and z; a move of other axes
        // alone gets no direction.
        if (l > 0.0) {
            plan.startDirection = plan.endDirection = d * static_cast<float>(1.0 / l);
        }
        return plan;
    }
    const Vector3 centre(wire::LoadF32(p + 32), wire::LoadF32(p + 36), wire::LoadF32(p + 40));
    const bool clockwise = wire::LoadF32(p + 52) < 0.0f;
    const double sx = from.x - centre.x, sy = from.y - centre.y;
    const double ex = plan.end.x - centre.x, ey = plan.end.y - centre.y;
    const double radius = std::hypot(sx, sy);
    // The angle travelled in the arc's own direction, always positive. From 90 degrees to 0 the
    // difference is -90: clockwise it becomes 90, anticlockwise the loop adds a full turn and
    // makes it 270.
    double sweep = std::atan2(ey, ex) - std::atan2(sy, sx);
    if (clockwise) {
        sweep = -sweep;
    }
    while (sweep <= 1e-9) {
        sweep += 2.0 * kPi;  // equal ends: a full circle
    }
    plan.length = std::hypot(sweep * radius, static_cast<double>(delta.z));
    double a = 1e9;
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        // Both axes of the plane count even when start and end agree in them, because a full
        // circle moves them all the same.
        if (delta[axis] != 0.0f || axis < 2) {
            a = std::min(a, static_cast<double>(ParameterF32(board_id::AxisAcceleration(axis), kDefaultAcceleration)));
        }
    }
    plan.accel = std::max(a, 1.0);
    double v = plan.vmax;
    for (int axis = 0; axis < 2; ++axis) {
        const float limit = ParameterF32(board_id::AxisVelocity(axis), 0.0f);
        if (limit > 0.0f) {
            v = std::min(v, static_cast<double>(limit));
        }
    }
    // The centripetal acceleration of the arc may not exceed the axes'.
    plan.vmax = std::max(1e-3, std::min(v, std::sqrt(plan.accel * std::max(radius, 1e-3))));
    // The tangent stands at right angles to the radius. At (10, 0) from the centre it is (0, 1)
    // anticlockwise and (0, -1) clockwise.
    const double turn = clockwise ? -1.0 : 1.0;
    if (radius > 0.0) {
        plan.startDirection = Vector3(static_cast<float>(-sy * turn / radius), static_cast<float>(sx * turn / radius), 0.0f);
        const double er = std::hypot(ex, ey);
        if (er > 0.0) {
            plan.endDirection = Vector3(static_cast<float>(-ey * turn / er), static_cast<float>(ex * turn / er), 0.0f);
        }
    }
    return plan;
}

double BoardMachine::JunctionSpeed(const MovePlan& before, const MovePlan& after) const {
    // Constant-velocity mode: the corner is passed at the speed whose
    // circular blend stays within the allowed path deviation.
    const auto mode = parameters.find(kCvModeOnId);
    // The mode counts as on until the parameter is stored with a zero first byte.
    if (mode != parameters.end() && !mode->second.empty() && mode->second[0] == 0) {
        return 0.0;
    }
    if (!before.path || !after.path || before.length <= 0.0 || after.length <= 0.0) {
        return 0.0;
    }
    // The negative cosine of the turn: -1 for going straight on, 0 for a right angle.
    const double c = -static_cast<double>(before.endDirection.Dot(after.startDirection));
    if (c > -1e-6) {
        return 0.0;  // a turn of 90 degrees or more stops the motion
    }
    // This is the cosine of half the turn. A turn of 60 degrees gives 0.866, so with the fallback
    // deviation of 0.5 the radius is 0.866 / 0.134 * 0.5 = 3.23, and at acceleration 300 the
    // corner speed is sqrt(969) = 31 mm/s. Going straight on would divide by zero, hence the fixed
    // radius.
    const double h = std::sqrt((1.0 - c) * 0.5);
    const double radius = std::fabs(h - 1.0) <= 1e-6 ? kStraightJunctionRadius
                                                      : h / (1.0 - h) * std::max(0.0f, ParameterF32(kCvErrorId, 0.5f));
    return std::min({std::sqrt(radius * after.accel), before.vmax, after.vmax});
}

double BoardMachine::ExitSpeed(const MovePlan& current, double entry) const {
    // The queued path moves, as far as the board reads ahead; past the last
    // one it must be able to stop.
    std::vector<MovePlan> ahead;
    Position from = current.end;
    // Each plan starts where the one before it ends, since the board's position is still that of
    // the active move.
    for (size_t index : motionQueue) {
        if (ahead.size() >= kLookAhead) {
            break;
        }
        MovePlan next = PlanMove(records[index], from);
        if (!next.move || !next.path) {
            break;
        }
        from = next.end;
        ahead.push_back(next);
    }
    double v = 0.0;  // entry speed of the move after the one looked at
    // Runs from the last move back to the first. Each entry speed is bounded by the corner, by the
    // move's own speed and by what it can brake from: a last move of 1.5 mm at acceleration 300
    // may be entered at 30 mm/s at most. With nothing ahead the loop is skipped and the exit speed
    // is zero.
    for (size_t k = ahead.size(); k-- > 0;) {
        const MovePlan& before = k == 0 ? current : ahead[k - 1];
        v = std::min({JunctionSpeed(before, ahead[k]), ahead[k].vmax,
                      std::sqrt(v * v + 2.0 * ahead[k].accel * ahead[k].length)});
    }
    // What the active move can reach from its entry speed.
    return std::min({v, current.vmax, std::sqrt(entry * entry + 2.0 * current.accel * current.length)});
}

// Passes time in slices of up to 1 ms, so 2500 us become 1000, 1000 and 500. Jogging and homing
// are applied once per slice, the queue gets the same slice, and the soft limits are then checked
// against the combined motion. On a faulted board just the clock runs.
void BoardMachine::Advance(int64_t dtUs) {
    while (dtUs > 0) {
        const int64_t slice = std::min(dtUs, kStepUs);
        const int64_t sliceEnd = nowUs + slice;
        int64_t left = slice;
        if (stopFault == 0) {
            const Position before = position;
            for (size_t axis = 0; axis < jogVelocity.size(); ++axis) {
                position[static_cast<int>(axis)] += static_cast<float>(jogVelocity[axis] * slice / 1e6);
            }
            if (!homingAxes.empty()) {
                homingLeftUs -= slice;
                if (homingLeftUs <= 0) {
                    // Homing has no travel: when its time is up the axis is simply at zero and the
                    // next one begins. A list of three axes raises homingDone by 3 and
                    // homeMultipleDone by 1.
                    position[homingAxes.front()] = 0.0f;
                    homingAxes.erase(homingAxes.begin());
                    ++homingDone;
                    homingLeftUs = homingTimeUs;
                    if (homingAxes.empty()) {
                        ++homeMultipleDone;
                    }
                }
            }
            // Several short commands can share one slice, each getting what the one before it
            // left.
            while (left > 0 && !held) {
                StartNext();
                if (!active) {
                    break;
                }
                left -= Step(left);
                if (active && waitingRelease) {
                    break;
                }
            }
            StopAtSoftLimits(before);
        }
        // Step has moved the clock just for the time it used; an idle or held board would
        // otherwise fall behind.
        nowUs = sliceEnd;
        dtUs -= slice;
    }
}

void BoardMachine::StopAtSoftLimits(const Position& before) {
    const auto on = parameters.find(board_id::SoftLimitsOn);
    if (on == parameters.end() || on->second.empty() || on->second[0] == 0) {
        return;
    }
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        const float low = ParameterF32(board_id::AxisSoftMin(axis), 0.0f);
        const float high = ParameterF32(board_id::AxisSoftMax(axis), 0.0f);
        // Written as a negation so that limits which are not numbers also count as none, like the
        // equal zeros of an axis whose limits were not set.
        if (!(low < high)) {
            continue;  // no limits on this axis
        }
        // Only motion outwards past a limit stops the board: an axis placed
        // outside may still come back.
        const float was = before[axis];
        const float now = position[axis];
        const bool pastHigh = now > high && now > was;
        const bool pastLow = now < low && now < was;
        if (!pastHigh && !pastLow) {
            continue;
        }
        DropQueue();
        // An axis that crossed is put on the limit: from 99.995 to 100.005 with a limit of 100
        // gives 100. One that started outside at 105 goes back to 105, not to the limit.
        position[axis] = pastHigh ? std::max(high, was) : std::min(low, was);
        stopFault = kSoftLimitFault;
        stopFaultSubCode = static_cast<uint32_t>(axis);
        return;
    }
}

// A wait counts as activity, and so do commands queued during a hold.
bool BoardMachine::Idle() const {
    const bool jogging = std::any_of(jogVelocity.begin(), jogVelocity.end(), [](double v) { return v != 0.0; });
    return !active && motionQueue.empty() && homingAxes.empty() && !jogging;
}

bool BoardMachine::ProbeInputActive() const {
    // Either source counts as a touch: the simulated plate, or the input pin chosen by parameter.
    if (plateSurface && position.z <= *plateSurface) {
        return true;
    }
    const auto pin = parameters.find(board_id::ProbeInput);
    if (pin == parameters.end() || pin->second.size() < 2) {
        return false;
    }
    // The pin is stored low byte first and counts from 1: bytes 12 and 0 name input 12, which is
    // bit 11. Zero means no probe input.
    const int number = pin->second[0] | (pin->second[1] << 8);
    return number >= 1 && number <= 64 && ((inputs >> (number - 1)) & 1u) != 0;
}

float BoardMachine::ParameterF32(uint32_t id, float fallback) const {
    const auto it = parameters.find(id);
    // A stored value that is not exactly four bytes long is treated as unset, so it is never read
    // past its end.
    return it != parameters.end() && it->second.size() == 4 ? wire::LoadF32(it->second.data()) : fallback;
}

void BoardMachine::SetParameterBytes(uint32_t id, const uint8_t* value, size_t length) {
    // Replaces the former bytes and length. A value stored under a live status id is kept, but
    // reads get the live one, because they ask ReportValue first.
    parameters[id].assign(value, value + length);
}

// Unlike the GetParameters answer, this does not fill in power-on defaults: no value means nothing
// was stored.
std::optional<std::vector<uint8_t>> BoardMachine::Parameter(uint32_t id) const {
    std::vector<uint8_t> live = ReportValue(id);
    if (!live.empty()) {
        return live;
    }
    const auto it = parameters.find(id);
    if (it == parameters.end()) {
        return std::nullopt;
    }
    return it->second;
}

// The live value of a status parameter; empty for any other id.
std::vector<uint8_t> BoardMachine::ReportValue(uint32_t id) const {
    switch (id) {
        case board_id::MachineCoordinate: return PositionBytes(position);
        case board_id::ProbedPosition: return PositionBytes(probedPosition);
        case board_id::PulserPosition: {
            std::vector<uint8_t> b(24);
            for (int axis = 0; axis < Position::kAxes; ++axis) {
                // Pulses are reported at a fixed 1000 per mm, whatever the axis units parameter
                // says: 12.3456 mm gives 12346.
                wire::StoreI32(b.data() + 4 * axis, static_cast<int32_t>(std::lround(position[axis] * 1000.0f)));
            }
            return b;
        }
        case board_id::IsIdle: return {static_cast<uint8_t>(Idle() ? 1 : 0)};
        case board_id::IsConnected: return {1};
        case board_id::ArcOnState: return {static_cast<uint8_t>(torchOn && stopFault == 0 ? 1 : 0)};
        case board_id::ServoOn: return {static_cast<uint8_t>(stopFault == 0 ? 1 : 0)};
        case board_id::StopFault: return U32Bytes(stopFault);
        case board_id::StopFaultSubCode: return U32Bytes(stopFaultSubCode);
        case board_id::CurrentLineNumber: return U32Bytes(static_cast<uint32_t>(line));
        case board_id::HomingDoneCount: return U32Bytes(homingDone);
        case board_id::HomeMultipleDoneCount: return U32Bytes(homeMultipleDone);
        case board_id::CurrentFeedRate: return F32Bytes(feedRate);
        case board_id::InputsState: {
            std::vector<uint8_t> b(8);
            wire::StoreU32(b.data(), static_cast<uint32_t>(inputs));
            wire::StoreU32(b.data() + 4, static_cast<uint32_t>(inputs >> 32));
            return b;
        }
        case board_id::OutputsState: return U32Bytes(OutputsNow());
        case board_id::ThcMovement: return U32Bytes(0);
        case board_id::ThcState: return U32Bytes(thcState);
        case board_id::ThcVelocity: return F32Bytes(0.0f);
        case board_id::CurrentThcOffset: return F32Bytes(0.0f);
        case board_id::CurrentVoltage: return F32Bytes(ArcVoltageNow());
        case board_id::CurrentSpindleRPM: return U32Bytes(spindleRpm);
        case board_id::ZBaseOffset: return F32Bytes(0.0f);
        case board_id::MotionQueueSize: return U32Bytes(static_cast<uint32_t>(motionQueue.size()));
        case board_id::MoveBufferSize: return U32Bytes(static_cast<uint32_t>(active ? 1 : 0));
        case board_id::SegQueueSize: return U32Bytes(0);
        case board_id::Version: return U32Bytes(kFirmwareVersion);
        case board_id::RirovoStartCount: return U32Bytes(torchStarts);
        case board_id::TotalDistance: return U32Bytes(static_cast<uint32_t>(totalDistance));
        case board_id::OxyCutState: return U32Bytes(arcWait);
        case board_id::Encoder0: return U32Bytes(encoders[0]);
        case board_id::Encoder1: return U32Bytes(encoders[1]);
        default: return {};
    }
}

void BoardMachine::SetInputs(uint64_t value) { inputs = value; }

void BoardMachine::SetInput(int pin, bool on) {
    if (pin < 1 || pin > 64) {
        return;
    }
    // The one must be 64 bits wide, as pins above 32 would shift it out of a plain int.
    const uint64_t bit = uint64_t{1} << (pin - 1);
    inputs = on ? (inputs | bit) : (inputs & ~bit);
}

void BoardMachine::SetArcVoltage(float volts) { arcVoltage = volts; }

// The board drives the torch output itself while the torch is on, so the
// program sees the torch in the output word as it sees any other output.
uint32_t BoardMachine::OutputsNow() const {
    const auto pin = parameters.find(board_id::TorchSpindleOutput);
    if (!torchOn || pin == parameters.end() || pin->second.size() < 2) {
        return outputs;
    }
    const int number = pin->second[0] | (pin->second[1] << 8);
    // The torch bit is added to the report and not to the stored word, so it disappears when the
    // torch goes out without touching what the program set.
    return number >= 1 && number <= 32 ? outputs | (1u << (number - 1)) : outputs;
}

float BoardMachine::ArcVoltageNow() const {
    // This test comes first, so even a set voltage reads as zero while the torch is off.
    if (!torchOn) {
        return 0.0f;
    }
    if (arcVoltage) {
        return *arcVoltage;
    }
    const auto mode = parameters.find(board_id::MachineMode);
    if (mode != parameters.end() && mode->second.size() == 4 &&
        static_cast<int32_t>(wire::LoadU32(mode->second.data())) == kOxycutMode) {
        return 0.0f;
    }
    // Up to 0.4 V either way, a new value every 20 ms of simulated time; the
    // same time gives the same reading, so a run repeats.
    uint32_t h = static_cast<uint32_t>(nowUs / 20000) * 2654435761u;
    h ^= h >> 15;
    // The remainder runs from 0 to 80, which gives -0.40 to 0.40 V. In the first 20 ms the hash is
    // 0, so the reading is the set point less 0.40: 159.6 V with the default.
    const float noise = static_cast<float>(static_cast<int>(h % 81u) - 40) / 100.0f;
    return ParameterF32(board_id::SetPointVoltage, kDefaultSetPointVoltage) + noise;
}

void BoardMachine::SetEncoders(uint32_t first, uint32_t second) {
    encoders[0] = first;
    encoders[1] = second;
}

// An empty value takes the plate away, leaving just the input pin to end a probe.
void BoardMachine::SetPlateSurface(std::optional<float> z) { plateSurface = z; }

void BoardMachine::RefuseNext(CommandCode code, BoardStatus status, int count) {
    // Entries for the same code are used in the order they were added, each until its count runs
    // out.
    refusals.push_back({code, status, count});
}

void BoardMachine::NackNext(int count, std::optional<CommandCode> only) {
    // Replaces an earlier setting, including any count that was left.
    nacksLeft = count;
    nackOnly = only;
}

// A copy taken without going through the protocol, so it does not raise the count of answered
// reads. The output word includes the torch's pin, as the program would see it.
BoardSnapshot BoardMachine::Snapshot() const {
    BoardSnapshot s;
    s.position = position;
    s.probedPosition = probedPosition;
    s.line = line;
    s.idle = Idle();
    s.held = held;
    s.stopFault = stopFault;
    s.stopFaultSubCode = stopFaultSubCode;
    s.homingDoneCount = homingDone;
    s.homeMultipleDoneCount = homeMultipleDone;
    s.inputs = inputs;
    s.outputs = OutputsNow();
    s.torchOn = torchOn;
    s.arcOn = torchOn && stopFault == 0;
    s.arcWait = arcWait;
    s.feedOverride = feedOverride;
    s.feedRate = feedRate;
    s.queued = motionQueue.size();
    s.homing = !homingAxes.empty();
    s.jogSpeed = jogVelocity;
    s.nowUs = nowUs;
    return s;
}

}  // namespace boardsim
