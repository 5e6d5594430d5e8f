#include "boardsim/BoardMachine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "motion/WireBytes.h"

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

// What the board knows of each command: the payload bytes it needs at least,
// whether the payload begins with a line number, and whether a stop fault
// refuses it (it would move the machine or switch the torch).
struct CommandInfo {
    CommandCode code;
    int required;
    bool hasLine;
    bool motion;
};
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
    const uint32_t length = wire::LoadU32(payload);
    if (length > static_cast<uint32_t>(ps::kParameterArea) || payloadLength - 4 < length) {
        return std::nullopt;
    }
    for (size_t at = 0; at < length;) {
        if (length - at < 4) {
            return std::nullopt;
        }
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
    std::vector<uint8_t> b(24);
    StorePosition(b.data(), p);
    return b;
}

// Distance travelled after t seconds on a trapezoidal speed profile of the
// given length, top speed and acceleration (a triangle when too short).
double TrapezoidDistance(double length, double vmax, double accel, double duration, double t) {
    const double ta = std::min(vmax / accel, duration / 2.0);
    const double vpeak = accel * ta;
    if (t <= 0.0) {
        return 0.0;
    }
    if (t >= duration) {
        return length;
    }
    if (t < ta) {
        return 0.5 * accel * t * t;
    }
    if (t <= duration - ta) {
        return 0.5 * accel * ta * ta + vpeak * (t - ta);
    }
    const double left = duration - t;
    return length - 0.5 * accel * left * left;
}

double TrapezoidDuration(double length, double vmax, double accel) {
    if (length <= 0.0) {
        return 0.0;
    }
    const double ta = vmax / accel;
    const double da = 0.5 * accel * ta * ta;
    if (2.0 * da >= length) {
        return 2.0 * std::sqrt(length / accel);
    }
    return 2.0 * ta + (length - 2.0 * da) / vmax;
}

}  // namespace

BoardMachine::BoardMachine() = default;

std::optional<size_t> BoardMachine::Execute(const uint8_t* request, size_t length, uint8_t* reply) {
    if (length < CommandMessage::kHeaderSize) {
        return std::nullopt;
    }
    const auto code = static_cast<CommandCode>(wire::LoadU16(request));
    const uint32_t sequence = wire::LoadU32(request + 4);
    const uint8_t* payload = request + CommandMessage::kHeaderSize;
    const size_t payloadLength = length - CommandMessage::kHeaderSize;
    if (nacksLeft > 0) {
        --nacksLeft;
        return std::nullopt;
    }
    const CommandInfo* info = FindCommand(code);
    const int required = info != nullptr ? info->required : -1;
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

BoardStatus BoardMachine::Take(CommandCode code, const uint8_t* payload, size_t payloadLength, uint32_t sequence,
                               uint8_t* replyPayload, size_t* replyLength) {
    const CommandInfo* info = FindCommand(code);
    if (stopFault != 0 && info->motion) {
        return BoardStatus::Faulted;
    }
    if (!FloatsAreFinite(code, payload)) {
        return BoardStatus::BadArgument;
    }
    switch (code) {
        case CommandCode::GetStatus: {
            wire::StoreU32(replyPayload, stopFault);
            wire::StoreU32(replyPayload + 4, stopFaultSubCode);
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
            wire::StoreU32(replyPayload, length);
            std::memcpy(replyPayload + 4, payload + 4, length);
            for (size_t at = 0; at < length;) {
                const uint32_t header = wire::LoadU32(payload + 4 + at);
                const uint32_t id = header & 0xFFFFFFu;
                const size_t valueLength = header >> 24;
                std::vector<uint8_t> value = ReportValue(id);
                if (value.empty()) {
                    const auto stored = parameters.find(id);
                    value = stored != parameters.end()
                                ? stored->second
                                : std::vector<uint8_t>(payload + 8 + at, payload + 8 + at + valueLength);
                }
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
    record.payload.assign(payload, payload + payloadLength);
    record.takenUs = nowUs;
    records.push_back(std::move(record));
    const size_t index = records.size() - 1;
    if (records[index].queuedOnBoard) {
        motionQueue.push_back(index);
        StartNext();
    } else {
        ApplyImmediate(code, payload, index);
    }
    return BoardStatus::Done;
}

void BoardMachine::ApplyImmediate(CommandCode code, const uint8_t* payload, size_t record) {
    records[record].startedUs = nowUs;
    records[record].finishedUs = nowUs;
    switch (code) {
        case CommandCode::Reset:
            DropQueue();
            stopFault = 0;
            stopFaultSubCode = 0;
            break;
        case CommandCode::Stop:
            DropQueue();
            break;
        case CommandCode::Hold:
            held = true;
            break;
        case CommandCode::Resume:
            held = false;
            StartNext();
            break;
        case CommandCode::UpdateConfigWithFlag:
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
            feedOverride = wire::LoadF32(payload);
            break;
        case CommandCode::JogOn: {
            const int32_t axis = wire::LoadI32(payload + 4);
            const double speed = std::fabs(wire::LoadF32(payload + 8)) / 60.0;
            jogVelocity[static_cast<size_t>(axis)] = wire::LoadU32(payload + 12) == 0 ? speed : -speed;
            break;
        }
        case CommandCode::JogAxes:
            for (size_t axis = 0; axis < jogVelocity.size(); ++axis) {
                jogVelocity[axis] = wire::LoadF32(payload + 8 + 4 * axis) / 60.0;
            }
            break;
        case CommandCode::JogOff:
            jogVelocity[static_cast<size_t>(wire::LoadI32(payload + 4))] = 0.0;
            break;
        case CommandCode::Spindle:
            torchOn = payload[9] != 0;
            torchStarts += torchOn ? 1 : 0;
            break;
        case CommandCode::SpindleSpeed:
            spindleRpm = wire::LoadU32(payload + 4);
            break;
        case CommandCode::SetOutput: {
            const int32_t pin = wire::LoadI32(payload + 8);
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

void BoardMachine::DropQueue() {
    motionQueue.clear();
    active.reset();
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

void BoardMachine::PowerCycle() {
    DropQueue();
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

void BoardMachine::StartNext() {
    while (!active && !held && stopFault == 0 && !motionQueue.empty()) {
        const size_t index = motionQueue.front();
        motionQueue.pop_front();
        BoardRecord& r = records[index];
        r.startedUs = nowUs;
        line = r.line;
        const uint8_t* p = r.payload.data();
        switch (r.code) {
            case CommandCode::MoveTo:
            case CommandCode::ProbeTo:
            case CommandCode::ProbeToWithFeed:
            case CommandCode::ArcTo: {
                startPosition = position;
                endPosition = LoadPosition(p + 8);
                float feed = wire::LoadF32(p + 4);
                probing = r.code != CommandCode::MoveTo && r.code != CommandCode::ArcTo;
                if (feed <= 0.0f) {
                    feed = probing ? kDefaultProbeMmPerMin
                                   : ParameterF32(board_id::TraverseMaxFeedRate, kDefaultTraverseMmPerMin);
                    if (feed <= 0.0f) {
                        feed = kDefaultTraverseMmPerMin;
                    }
                }
                vmax = std::max(1e-3, static_cast<double>(feed) * std::max(0.01f, feedOverride) / 60.0);
                accel = 1e9;
                const Position delta = endPosition - startPosition;
                for (int axis = 0; axis < Position::kAxes; ++axis) {
                    if (delta[axis] != 0.0f) {
                        accel = std::min(accel, static_cast<double>(std::max(
                                                    1.0f, ParameterF32(board_id::AxisAcceleration(axis),
                                                                       kDefaultAcceleration))));
                    }
                }
                if (r.code == CommandCode::ArcTo) {
                    arcCentre = Vector3(wire::LoadF32(p + 32), wire::LoadF32(p + 36), wire::LoadF32(p + 40));
                    arcClockwise = wire::LoadF32(p + 52) < 0.0f;
                    const double sx = startPosition.x - arcCentre.x, sy = startPosition.y - arcCentre.y;
                    const double ex = endPosition.x - arcCentre.x, ey = endPosition.y - arcCentre.y;
                    arcRadius = std::hypot(sx, sy);
                    arcStartAngle = std::atan2(sy, sx);
                    double sweep = std::atan2(ey, ex) - arcStartAngle;
                    if (arcClockwise) {
                        sweep = -sweep;
                    }
                    while (sweep <= 1e-9) {
                        sweep += 2.0 * kPi;  // equal ends: a full circle
                    }
                    arcSweep = sweep;
                    pathLength = std::hypot(arcSweep * arcRadius, static_cast<double>(delta.z));
                    accel = std::min(accel, static_cast<double>(
                                                std::min(ParameterF32(board_id::AxisAcceleration(0), kDefaultAcceleration),
                                                         ParameterF32(board_id::AxisAcceleration(1), kDefaultAcceleration))));
                    accel = std::max(accel, 1.0);
                } else {
                    pathLength = delta.Length();
                    arcSweep = 0.0;
                }
                if (accel >= 1e9) {
                    accel = kDefaultAcceleration;
                }
                elapsedS = 0.0;
                durationS = TrapezoidDuration(pathLength, vmax, accel);
                active = index;
                break;
            }
            case CommandCode::Delay: {
                const int32_t kind = wire::LoadI32(p + 8);
                elapsedS = 0.0;
                durationS = wire::LoadU32(p + 4) / 1000.0;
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

void BoardMachine::FinishActive() {
    if (!active) {
        return;
    }
    records[*active].finishedUs = nowUs;
    active.reset();
    probing = false;
    feedRate = 0.0f;
}

int64_t BoardMachine::Step(int64_t dtUs) {
    const BoardRecord& r = records[*active];
    if (r.code == CommandCode::Delay) {
        if (waitingRelease) {
            return dtUs;  // waits for command 34
        }
        const double left = durationS - elapsedS;
        const double used = std::min(left, dtUs / 1e6);
        elapsedS += used;
        const int64_t usedUs = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(used * 1e6 - 1e-6)));
        nowUs += usedUs;
        if (elapsedS >= durationS) {
            FinishActive();
        }
        return usedUs;
    }
    const double used = std::min(durationS - elapsedS, dtUs / 1e6);
    const double before = TrapezoidDistance(pathLength, vmax, accel, durationS, elapsedS);
    elapsedS += used;
    const double s = TrapezoidDistance(pathLength, vmax, accel, durationS, elapsedS);
    const double f = pathLength > 0.0 ? s / pathLength : 1.0;
    Position next = startPosition + (endPosition - startPosition) * static_cast<float>(f);
    if (arcSweep > 0.0) {
        const double angle = arcStartAngle + (arcClockwise ? -1.0 : 1.0) * arcSweep * f;
        next.x = static_cast<float>(arcCentre.x + arcRadius * std::cos(angle));
        next.y = static_cast<float>(arcCentre.y + arcRadius * std::sin(angle));
    }
    if (f >= 1.0) {
        next = endPosition;
    }
    totalDistance += s - before;
    feedRate = used > 0.0 ? static_cast<float>((s - before) / used * 60.0) : 0.0f;
    position = next;
    const int64_t usedUs = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(used * 1e6 - 1e-6)));
    nowUs += usedUs;
    if (probing && ProbeInputActive()) {
        probedPosition = position;
        FinishActive();
    } else if (elapsedS >= durationS) {
        if (probing) {
            probedPosition = position;
        }
        FinishActive();
    }
    return usedUs;
}

void BoardMachine::Advance(int64_t dtUs) {
    while (dtUs > 0) {
        const int64_t slice = std::min(dtUs, kStepUs);
        const int64_t sliceEnd = nowUs + slice;
        int64_t left = slice;
        if (stopFault == 0) {
            for (size_t axis = 0; axis < jogVelocity.size(); ++axis) {
                position[static_cast<int>(axis)] += static_cast<float>(jogVelocity[axis] * slice / 1e6);
            }
            if (!homingAxes.empty()) {
                homingLeftUs -= slice;
                if (homingLeftUs <= 0) {
                    position[homingAxes.front()] = 0.0f;
                    homingAxes.erase(homingAxes.begin());
                    ++homingDone;
                    homingLeftUs = homingTimeUs;
                    if (homingAxes.empty()) {
                        ++homeMultipleDone;
                    }
                }
            }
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
        }
        nowUs = sliceEnd;
        dtUs -= slice;
    }
}

bool BoardMachine::Idle() const {
    const bool jogging = std::any_of(jogVelocity.begin(), jogVelocity.end(), [](double v) { return v != 0.0; });
    return !active && motionQueue.empty() && homingAxes.empty() && !jogging;
}

bool BoardMachine::ProbeInputActive() const {
    if (plateSurface && position.z <= *plateSurface) {
        return true;
    }
    const auto pin = parameters.find(board_id::ProbeInput);
    if (pin == parameters.end() || pin->second.size() < 2) {
        return false;
    }
    const int number = pin->second[0] | (pin->second[1] << 8);
    return number >= 1 && number <= 64 && ((inputs >> (number - 1)) & 1u) != 0;
}

float BoardMachine::ParameterF32(uint32_t id, float fallback) const {
    const auto it = parameters.find(id);
    return it != parameters.end() && it->second.size() == 4 ? wire::LoadF32(it->second.data()) : fallback;
}

void BoardMachine::SetParameterBytes(uint32_t id, const uint8_t* value, size_t length) {
    parameters[id].assign(value, value + length);
}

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
    return number >= 1 && number <= 32 ? outputs | (1u << (number - 1)) : outputs;
}

float BoardMachine::ArcVoltageNow() const {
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
    const float noise = static_cast<float>(static_cast<int>(h % 81u) - 40) / 100.0f;
    return ParameterF32(board_id::SetPointVoltage, kDefaultSetPointVoltage) + noise;
}

void BoardMachine::SetEncoders(uint32_t first, uint32_t second) {
    encoders[0] = first;
    encoders[1] = second;
}

void BoardMachine::SetPlateSurface(std::optional<float> z) { plateSurface = z; }

void BoardMachine::RefuseNext(CommandCode code, BoardStatus status, int count) {
    refusals.push_back({code, status, count});
}

void BoardMachine::NackNext(int count) { nacksLeft = count; }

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
    s.nowUs = nowUs;
    return s;
}

}  // namespace boardsim
