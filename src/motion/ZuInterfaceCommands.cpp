// The command operations of the link: each builds its message by the payload
// layout of its code, writes its link-log line and sends or queues it.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "motion/ParameterBuffer.h"
#include "motion/ZuInterface.h"
#include "platform/UdpSocket.h"

namespace ps = payload_size;

namespace {

// Marks the bits of a flags word that the board reads: bit 0 only.
uint32_t PathFlagWord(bool pathFlag) { return pathFlag ? 1u : 0u; }

// A move's target as the link log writes it.
std::string AxesText(const Position& p) { return "(" + p.ToText() + ")"; }

// The head of every move's payload: the program line, the feed, then the
// target.
CommandMessage MoveMessage(CommandCode code, int32_t line, float feed, const Position& target) {
    CommandMessage m(code);
    m.PutI32(0, line);
    m.PutF32(4, feed);
    m.PutPosition(8, target);
    return m;
}

// True when the records of reply have the ids and lengths of the records of
// request, in the same order, filling exactly length bytes.
bool SameRecords(const uint8_t* request, const uint8_t* reply, size_t length) {
    size_t at = 0;
    while (at < length) {
        if (length - at < parameter_record::kHeaderSize) {
            return false;
        }
        const uint32_t header = wire::LoadU32(request + at);
        if (wire::LoadU32(reply + at) != header) {
            return false;
        }
        at += parameter_record::kHeaderSize + parameter_record::LengthOf(header);
    }
    return at == length;
}

// A SetParameters or GetParameters message: the record bytes' count, then the
// records. False when they do not fit the record area.
bool RecordsMessage(CommandMessage& m, uint32_t length, const uint8_t* records) {
    if (length > static_cast<uint32_t>(ps::kParameterArea) || (length > 0 && records == nullptr)) {
        return false;
    }
    m.PutU32(0, length);
    if (length > 0) {
        std::memcpy(m.Payload() + 4, records, length);
    }
    return true;
}

}  // namespace

bool ZuInterface::UpdateConfig(bool flag) {
    Log("UpdateConfig\n");
    CommandMessage m(CommandCode::UpdateConfigWithFlag);
    m.PutU32(0, flag ? 1u : 0u);
    return SendRequest(m, ps::kUpdateConfigFlag);
}

bool ZuInterface::Stop(bool* refused) {
    Log("Stop\n");
    // Read before the purge: a later request still holds what is queued after
    // this Stop.
    const std::atomic<int>* request = stopRequest.load();
    const bool requested = request != nullptr && request->load() != 0;
    DebugTrace("PurgeQueue\n");
    DebugTrace("SendRequest stop\n");
    StopAnswer answer = StopAnswer::Accepted;
    const bool onTheWire = StopOnTheWire();
    if (!onTheWire && !movedSinceStop.load()) {
        // The board took a Stop and has been sent nothing that moves or
        // lights since: it rests, and a second Stop would cost one more
        // exchange on a link that may lose it.
        boardIdle.store(false);
        PurgeQueue();
        ReleaseStopHolds();
        Log("Stop already taken\n");
    } else {
        // Out at once, or joined to the Stop already on the wire.
        const uint64_t own = RequestStop();
        answer = AwaitStop(own);
        if (answer != StopAnswer::NoAnswer) {
            ReleaseStopHold(own);
        } else {
            lastResult.store(-ETIMEDOUT);
        }
    }
    if (refused != nullptr) {
        *refused = answer == StopAnswer::Refused;
    }
    // Queued commands go again once the board answered this Stop, which
    // dropped what the run left.
    if (requested && answer != StopAnswer::NoAnswer) {
        stopSentOnRequest.store(true);
    }
    return answer == StopAnswer::Accepted;
}

bool ZuInterface::Hold() {
    boardIdle.store(false);
    CommandMessage m(CommandCode::Hold);
    return SendRequest(m, 0);
}

bool ZuInterface::Resume(bool* refused) {
    Log("Resume\n");
    boardIdle.store(false);
    CommandMessage m(CommandCode::Resume);
    return SendNotingRefusal(m, 0, refused);
}

bool ZuInterface::UpdateConfig() {
    Log("UpdateConfig\n");
    CommandMessage m(CommandCode::UpdateConfig);
    return SendRequest(m, 0);
}

bool ZuInterface::SetFirmwareUpdateMode() {
    uint32_t address = 0;
    if (!platform::LocalHostAddress(&address)) {
        return false;
    }
    Log("Set firmware update mode\n");
    CommandMessage m(CommandCode::SetFirmwareUpdateMode);
    // Network byte order: the address's first number first.
    for (int i = 0; i < 4; ++i) {
        m.PutU8(static_cast<size_t>(i), static_cast<uint8_t>(address >> (24 - 8 * i)));
    }
    m.PutU32(4, kFirmwareGuard1);
    m.PutU32(8, kFirmwareGuard2);
    return SendRequest(m, ps::kFirmwareGuard);
}

bool ZuInterface::Reboot() {
    Log("Reboot\n");
    CommandMessage m(CommandCode::Reboot);
    m.PutU32(4, kFirmwareGuard1);
    m.PutU32(8, kFirmwareGuard2);
    return SendRequest(m, ps::kFirmwareGuard);
}

bool ZuInterface::Setposition(const Position& position) {
    Log("Setposition\n");
    CommandMessage m(CommandCode::Setposition);
    m.PutPosition(0, position);
    return SendRequest(m, ps::kSetposition);
}

bool ZuInterface::FeedOverride(float percent) {
    Log("Feed Overide %f\n", static_cast<double>(percent));
    CommandMessage m(CommandCode::FeedOverride);
    m.PutF32(0, percent / 100.0f);
    return SendRequest(m, ps::kOverride);
}

bool ZuInterface::SpindleSpeedOverride(float value) {
    Log("Spindle speed Overide %f\n", static_cast<double>(value));
    CommandMessage m(CommandCode::SpindleSpeedOverride);
    m.PutF32(0, value);
    return SendRequest(m, ps::kOverride);
}

bool ZuInterface::SetParameters(uint32_t length, const uint8_t* records, bool queued) {
    Log("Set parameters\n");
    CommandMessage m(CommandCode::SetParameters);
    if (!RecordsMessage(m, length, records)) {
        return false;
    }
    // Sent directly, the whole record area travels; queued, only the records.
    return Dispatch(m, queued ? static_cast<int>(length) + 4 : ps::kParameterArea + 4, queued);
}

bool ZuInterface::GetParameters(uint32_t length, uint8_t* records) {
    // A routine read: the exchange writes it only when it fails.
    CommandMessage m(CommandCode::GetParameters);
    if (!RecordsMessage(m, length, records)) {
        return false;
    }
    int replyLength = 0;
    if (!SendRequest(m, static_cast<int>(length) + 4, &replyLength)) {
        return false;
    }
    // The reply must carry the records asked for, else their values would
    // land in other parameters.
    if (replyLength < static_cast<int>(length) + 4 || !SameRecords(records, m.Payload() + 4, length)) {
        Log("Get Parameters refused: the reply's records differ\n");
        lastResult.store(1);
        return false;
    }
    if (length > 0) {
        std::memcpy(records, m.Payload() + 4, length);
    }
    return true;
}

bool ZuInterface::SendNotingRefusal(CommandMessage& message, int payloadLength, bool* refused) {
    const Outcome outcome = Exchange(message, payloadLength, nullptr, nullptr);
    if (refused != nullptr) {
        *refused = outcome == Outcome::Refused;
    }
    return outcome == Outcome::Accepted;
}

bool ZuInterface::JogOn(int32_t axis, float speed, JogDirection direction, bool* refused) {
    boardIdle.store(false);
    return SendAndWaitMotion([this, axis, speed, direction, refused] {
        CommandMessage m(CommandCode::JogOn);
        m.PutI32(0, -1);
        m.PutI32(4, axis);
        m.PutF32(8, speed);
        // The board's code for the way, made here and nowhere else: 0 plus, 1 minus.
        m.PutU32(12, direction == JogDirection::Plus ? 0u : 1u);
        return SendNotingRefusal(m, ps::kJog, refused);
    });
}

bool ZuInterface::JogAxes(uint32_t axes, const std::array<float, 6>& speeds, bool* refused) {
    boardIdle.store(false);
    const auto send = [this, axes, speeds, refused] {
        CommandMessage m(CommandCode::JogAxes);
        m.PutI32(0, -1);
        m.PutU32(4, axes);
        for (size_t i = 0; i < speeds.size(); ++i) {
            m.PutF32(8 + 4 * i, speeds[i]);
        }
        return SendNotingRefusal(m, ps::kJogAxes, refused);
    };
    // All speeds 0 stops the jog: the board stays idle, there is no start to
    // wait for.
    if (std::all_of(speeds.begin(), speeds.end(), [](float v) { return v == 0.0f; }))
        return send();
    return SendAndWaitMotion(send);
}

bool ZuInterface::JogOff(int32_t axis) {
    boardIdle.store(false);
    CommandMessage m(CommandCode::JogOff);
    m.PutI32(0, -1);
    m.PutI32(4, axis);
    return SendRequest(m, ps::kJog);
}

bool ZuInterface::Command18(uint32_t first, uint32_t second) {
    boardIdle.store(false);
    CommandMessage m(CommandCode::Command18);
    m.PutU32(0, first);
    m.PutU32(4, second);
    return SendRequest(m, ps::kCommand18);
}

bool ZuInterface::Home(int32_t /*line*/, int32_t count, const int32_t* axes, bool* refused) {
    // The payload holds six axis indices: a longer list is refused, not cut.
    if (count < 0 || count > Position::kAxes || (count > 0 && axes == nullptr)) {
        if (refused != nullptr) {
            *refused = true;
        }
        return false;
    }
    boardIdle.store(false);
    CommandMessage m(CommandCode::Home);
    m.PutI32(0, -1);
    m.PutI32(4, count);
    for (int32_t i = 0; i < count; ++i) {
        m.PutI32(8 + 4 * static_cast<size_t>(i), axes[i]);
    }
    return SendNotingRefusal(m, ps::kHome, refused);
}

bool ZuInterface::MoveTo(int32_t line, const Position& target, float feed, bool pathFlag, bool queued) {
    Log("MoveTo(%d,%s,%f)\n", line, AxesText(target).c_str(), static_cast<double>(feed));
    boardIdle.store(false);
    CommandMessage m = MoveMessage(CommandCode::MoveTo, line, feed, target);
    m.PutU32(32, PathFlagWord(pathFlag));
    return Dispatch(m, ps::kMoveTo, queued);
}

bool ZuInterface::ProbeTo(int32_t line, const Position& target, bool probeFlag, bool queued) {
    Log("ProbeTo(%d,%s\n", line, AxesText(target).c_str());
    boardIdle.store(false);
    CommandMessage m = MoveMessage(CommandCode::ProbeTo, line, 0.0f, target);
    m.PutU32(32, 0u);
    m.PutU32(36, probeFlag ? 1u : 0u);
    return Dispatch(m, ps::kProbeTo, queued);
}

bool ZuInterface::ProbeTo(int32_t line, const Position& target, float feed, bool queued) {
    Log("ProbeTo(%d,%s,%f)\n", line, AxesText(target).c_str(), static_cast<double>(feed));
    boardIdle.store(false);
    CommandMessage m = MoveMessage(CommandCode::ProbeToWithFeed, line, feed, target);
    m.PutU32(32, 0u);
    return Dispatch(m, ps::kProbeToWithFeed, queued);
}

bool ZuInterface::ArcTo(int32_t line, const Position& end, const Vector3& centre, const Vector3& normal,
                        float feed, bool pathFlag, bool queued) {
    Log("ArcTo(%d,e=%s,c=(%f %f,%f),normal(%f,%f,%f),%d,%f)\n", line, AxesText(end).c_str(),
        static_cast<double>(centre.x), static_cast<double>(centre.y), static_cast<double>(centre.z),
        static_cast<double>(normal.x), static_cast<double>(normal.y), static_cast<double>(normal.z),
        pathFlag ? 1 : 0, static_cast<double>(feed));
    boardIdle.store(false);
    CommandMessage m = MoveMessage(CommandCode::ArcTo, line, feed, end);
    m.PutVector3(32, centre);
    m.PutVector3(44, normal);
    m.PutU32(56, PathFlagWord(pathFlag));
    return Dispatch(m, ps::kArcTo, queued);
}

bool ZuInterface::Delay(int32_t line, uint32_t milliseconds, int32_t kind, bool queued) {
    Log("Delay ln %d delay %d\n", line, static_cast<int>(milliseconds));
    CommandMessage m(CommandCode::Delay);
    m.PutI32(0, line);
    m.PutU32(4, milliseconds == 0 ? 1u : milliseconds);  // the board takes 0 as no delay at all
    m.PutI32(8, kind);
    return Dispatch(m, ps::kDelay, queued);
}

bool ZuInterface::Spindle(int32_t line, bool on, float speed, bool queued) {
    Log("Spindle %s %d\n", on ? "On" : "Off", line);
    CommandMessage m(CommandCode::Spindle);
    m.PutI32(0, line);
    // Zero (either sign) means "no length given": the board takes a very long cut.
    m.PutF32(4, speed == 0.0f ? 1000000.0f : speed);
    m.PutU8(8, queued ? 0 : 1);
    m.PutU8(9, on ? 1 : 0);
    return Dispatch(m, ps::kSpindle, queued);
}

bool ZuInterface::SpindleSpeed(int32_t line, uint32_t speed, bool queued) {
    Log("Spindle speed %f\n", static_cast<double>(speed));
    CommandMessage m(CommandCode::SpindleSpeed);
    m.PutI32(0, line);
    m.PutU32(4, speed);
    m.PutU8(8, queued ? 0 : 1);
    m.PutU8(9, 0);
    return QueueRequest(m, ps::kSpindle);
}

bool ZuInterface::SetOutput(int32_t line, uint16_t pin, bool /*polarity*/, bool value, bool queued) {
    const int32_t pinNumber = static_cast<int16_t>(pin);
    Log("Set Outputs ln %d Out %08x\n", line, static_cast<unsigned>(pinNumber));
    CommandMessage m(CommandCode::SetOutput);
    m.PutI32(0, line);
    m.PutU32(4, queued ? 0u : 1u);
    m.PutI32(8, pinNumber);
    m.PutU8(12, value ? 1 : 0);
    return Dispatch(m, ps::kSetOutput, queued);
}

bool ZuInterface::SetOutputs(int32_t line, uint32_t outputs, bool queued) {
    Log("Set Outputs ln %d Out %08x\n", line, outputs);
    CommandMessage m(CommandCode::SetOutputs);
    m.PutI32(0, line);
    m.PutU32(4, queued ? 0u : 1u);
    m.PutU32(8, outputs);
    return Dispatch(m, ps::kSetOutputs, queued);
}

bool ZuInterface::LoadProgramSegment(uint32_t index, uint32_t offset, const void* data, uint32_t length) {
    Log("Load program segment\n");
    if (length > static_cast<uint32_t>(ps::kProgramSegmentData) || (length > 0 && data == nullptr)) {
        return false;
    }
    CommandMessage m(CommandCode::LoadProgramSegment);
    m.PutU32(0, index);
    m.PutU32(4, offset);
    m.PutU32(8, length);
    if (length > 0) {
        std::memcpy(m.Payload() + 12, data, length);
    }
    return SendRequest(m, ps::kProgramSegment);
}

bool ZuInterface::SetProgramControl(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth) {
    Log("Set program control\n");
    CommandMessage m(CommandCode::SetProgramControl);
    m.PutU32(0, first);
    m.PutU32(4, second);
    m.PutU32(8, third);
    m.PutU32(12, fourth);
    return SendRequest(m, ps::kSetProgramControl);
}

bool ZuInterface::ThcControl(int32_t line, int32_t function) {
    Log("ThcControl ln %d function %d\n", line, function);
    CommandMessage m(CommandCode::ThcControl);
    m.PutI32(0, line);
    m.PutI32(4, function);
    return QueueRequest(m, ps::kThcControl);
}

bool ZuInterface::ThcJog(int32_t direction) {
    Log("Thc Jog %d\n", direction);
    CommandMessage m(CommandCode::ThcJog);
    m.PutI32(0, direction);
    return SendRequest(m, ps::kThcJog);
}
