#include "boardsim/BoardMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/MotionTypes.h"
#include "params/MachineParameters.h"
#include "protocol/CommandMessage.h"
#include "protocol/WireBytes.h"

namespace {

using boardsim::BoardMachine;
using boardsim::BoardStatus;

// Sends one message to the machine; the reply's status, or -1 for a NACK.
int Send(BoardMachine& m, const CommandMessage& message, int payloadLength, CommandMessage* reply = nullptr) {
    CommandMessage answer;
    const auto length = m.Execute(message.bytes.data(), CommandMessage::kHeaderSize + payloadLength, answer.bytes.data());
    if (!length) {
        return -1;
    }
    if (reply != nullptr) {
        *reply = answer;
    }
    return answer.Status();
}

CommandMessage Move(int32_t line, const Position& target, float feed) {
    CommandMessage m(CommandCode::MoveTo);
    m.PutI32(0, line);
    m.PutF32(4, feed);
    m.PutPosition(8, target);
    m.PutU32(32, 1);
    return m;
}

CommandMessage SetAcceleration(int axis, float mmPerS2) {
    CommandMessage m(CommandCode::SetParameters);
    m.PutU32(0, 8);
    m.PutU32(4, boardsim::board_id::AxisAcceleration(axis) | (4u << 24));
    m.PutF32(8, mmPerS2);
    return m;
}

CommandMessage DelayOf(int32_t line, uint32_t ms, int32_t kind) {
    CommandMessage m(CommandCode::Delay);
    m.PutI32(0, line);
    m.PutU32(4, ms);
    m.PutI32(8, kind);
    return m;
}

TEST(BoardMachine, AMoveTakesItsFeedWithTheAxisAcceleration) {
    BoardMachine m;
    ASSERT_EQ(Send(m, SetAcceleration(0, 100.0f), 12), 0);
    // 300 mm at 100 mm/s with 100 mm/s²: 1 s up to speed (50 mm), 2 s at
    // speed, 1 s down: 4 s in all, 150 mm after 2 s.
    ASSERT_EQ(Send(m, Move(70, Position(300, 0, 0, 0, 0, 0), 6000.0f), 36), 0);
    EXPECT_FALSE(m.Snapshot().idle);
    m.Advance(2000000);
    EXPECT_NEAR(m.Snapshot().position.x, 150.0f, 0.2f);
    EXPECT_NEAR(m.Snapshot().feedRate, 6000.0f, 1.0f);
    EXPECT_EQ(m.Snapshot().line, 70);
    m.Advance(1998000);
    EXPECT_FALSE(m.Snapshot().idle);
    m.Advance(3000);
    EXPECT_TRUE(m.Snapshot().idle);
    EXPECT_EQ(m.Snapshot().position, Position(300, 0, 0, 0, 0, 0));
    const boardsim::BoardRecord r = m.Records().back();
    EXPECT_NEAR(static_cast<double>(r.finishedUs - r.startedUs), 4000000.0, 10.0);
}

TEST(BoardMachine, AnArcFollowsItsCircleInItsDirection) {
    BoardMachine m;
    ASSERT_EQ(Send(m, Move(10, Position(10, 0, 0, 0, 0, 0), 60000.0f), 36), 0);
    m.Advance(10000000);
    for (const float normalZ : {1.0f, -1.0f}) {
        SCOPED_TRACE(normalZ);
        CommandMessage arc(CommandCode::ArcTo);
        arc.PutI32(0, 20);
        arc.PutF32(4, 600.0f);
        arc.PutPosition(8, Position(0, 10, 0, 0, 0, 0));
        arc.PutVector3(32, Vector3(0, 0, 0));
        arc.PutVector3(44, Vector3(0, 0, normalZ));
        ASSERT_EQ(Send(m, arc, 60), 0);
        m.Advance(200000);
        const Position p = m.Snapshot().position;
        EXPECT_NEAR(std::hypot(p.x, p.y), 10.0f, 1e-3f);
        // Counter-clockwise from (10, 0) to (0, 10) is the short way, through
        // the first quadrant; clockwise goes round through the other three.
        EXPECT_EQ(p.y > 0.0f, normalZ > 0.0f);
        m.Advance(60000000);
        EXPECT_NEAR(m.Snapshot().position.x, 0.0f, 1e-4f);
        EXPECT_NEAR(m.Snapshot().position.y, 10.0f, 1e-4f);
        ASSERT_EQ(Send(m, Move(30, Position(10, 0, 0, 0, 0, 0), 60000.0f), 36), 0);
        m.Advance(10000000);
    }
}

TEST(BoardMachine, DelaysOfKindOneAndTwoWaitForCommand34) {
    BoardMachine m;
    ASSERT_EQ(Send(m, DelayOf(10, 5, 0), 12), 0);
    m.Advance(4000);
    EXPECT_FALSE(m.Snapshot().idle);
    m.Advance(2000);
    EXPECT_TRUE(m.Snapshot().idle);

    ASSERT_EQ(Send(m, DelayOf(20, 10000000, 1), 12), 0);
    ASSERT_EQ(Send(m, DelayOf(30, 10000000, 2), 12), 0);
    m.Advance(1000000);
    EXPECT_EQ(m.Snapshot().arcWait, 1u);
    CommandMessage release(CommandCode::UpdateConfigWithFlag);
    release.PutU32(0, 0);
    ASSERT_EQ(Send(m, release, 4), 0);
    m.Advance(1000);
    EXPECT_EQ(m.Snapshot().arcWait, 1u) << "flag 0 does not release";
    release.PutU32(0, 1);
    ASSERT_EQ(Send(m, release, 4), 0);
    m.Advance(1000);
    EXPECT_EQ(m.Snapshot().arcWait, 2u);
    EXPECT_EQ(m.Snapshot().line, 30);
    ASSERT_EQ(Send(m, release, 4), 0);
    m.Advance(1000);
    EXPECT_EQ(m.Snapshot().arcWait, 0u);
    EXPECT_TRUE(m.Snapshot().idle);
}

TEST(BoardMachine, HomingCountsEachAxisAndTheWholeList) {
    BoardMachine m;
    m.SetHomingTimeMs(100);
    ASSERT_EQ(Send(m, Move(10, Position(5, 6, 7, 0, 0, 0), 60000.0f), 36), 0);
    m.Advance(1000000);
    CommandMessage home(CommandCode::Home);
    home.PutI32(0, -1);
    home.PutI32(4, 2);
    home.PutI32(8, 2);
    home.PutI32(12, 0);
    ASSERT_EQ(Send(m, home, 32), 0);
    m.Advance(100000);
    EXPECT_EQ(m.Snapshot().homingDoneCount, 1u);
    EXPECT_EQ(m.Snapshot().homeMultipleDoneCount, 0u);
    EXPECT_EQ(m.Snapshot().position.z, 0.0f);
    EXPECT_FALSE(m.Snapshot().idle);
    m.Advance(100000);
    EXPECT_EQ(m.Snapshot().homingDoneCount, 2u);
    EXPECT_EQ(m.Snapshot().homeMultipleDoneCount, 1u);
    EXPECT_EQ(m.Snapshot().position, Position(0, 6, 0, 0, 0, 0));
    EXPECT_TRUE(m.Snapshot().idle);

    home.PutI32(4, 7);
    EXPECT_EQ(Send(m, home, 32), static_cast<int>(BoardStatus::BadArgument));
}

TEST(BoardMachine, AStopFaultDropsTheQueueAndRefusesMotionUntilReset) {
    BoardMachine m;
    ASSERT_EQ(Send(m, Move(10, Position(100, 0, 0, 0, 0, 0), 600.0f), 36), 0);
    ASSERT_EQ(Send(m, Move(20, Position(0, 0, 0, 0, 0, 0), 600.0f), 36), 0);
    m.Advance(100000);
    m.InjectStopFault(5, 2);
    EXPECT_TRUE(m.Snapshot().idle);
    CommandMessage status;
    ASSERT_EQ(Send(m, CommandMessage(CommandCode::GetStatus), 0, &status), 0);
    EXPECT_EQ(status.GetU32(0), 5u);
    EXPECT_EQ(status.GetU32(4), 2u);
    EXPECT_EQ(status.GetU32(8), 1u);
    EXPECT_EQ(Send(m, Move(30, Position(1, 0, 0, 0, 0, 0), 600.0f), 36), static_cast<int>(BoardStatus::Faulted));
    ASSERT_EQ(Send(m, CommandMessage(CommandCode::Reset), 0), 0);
    EXPECT_EQ(Send(m, Move(30, Position(1, 0, 0, 0, 0, 0), 600.0f), 36), 0);
    EXPECT_EQ(m.Records()[1].finishedUs, -1) << "the dropped move never ran";
}

// Soft limits X 0..340 as the program configures them: on, or left off.
CommandMessage SoftLimitsX(bool on) {
    CommandMessage m(CommandCode::SetParameters);
    m.PutU32(0, 5 + 8 + 8);
    m.PutU32(4, 19u | (1u << 24));  // SoftLimitsOn
    m.PutU8(8, on ? 1 : 0);
    m.PutU32(9, 109u | (4u << 24));  // SoftMin of X
    m.PutF32(13, 0.0f);
    m.PutU32(17, 110u | (4u << 24));  // SoftMax of X
    m.PutF32(21, 340.0f);
    return m;
}

// A board with soft limits on stops whatever would carry an axis past them,
// a jog or a queued move, at the limit and with the soft-limit fault; with
// them off it goes on.
TEST(BoardMachine, SoftLimitsStopAJogOrAMoveAtTheLimit) {
    CommandMessage jog(CommandCode::JogOn);
    jog.PutI32(4, 0);
    jog.PutF32(8, 3600.0f);  // 60 mm/s
    jog.PutU32(12, 0);
    struct Case {
        const char* name;
        bool on;
        CommandMessage command;
        int payloadLength;
    };
    const Case cases[] = {
        {"jog, limits on", true, jog, payload_size::kJog},
        {"move, limits on", true, Move(10, Position(400, 0, 0, 0, 0, 0), 3600.0f), 36},
        {"jog, limits off", false, jog, payload_size::kJog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardMachine m;
        ASSERT_EQ(Send(m, SoftLimitsX(c.on), 25), 0);
        CommandMessage at(CommandCode::Setposition);
        at.PutPosition(0, Position(300, 0, 0, 0, 0, 0));
        ASSERT_EQ(Send(m, at, 24), 0);
        ASSERT_EQ(Send(m, c.command, c.payloadLength), 0);
        m.Advance(2000000);  // two seconds: 120 mm at full speed
        const boardsim::BoardSnapshot s = m.Snapshot();
        if (c.on) {
            EXPECT_NEAR(s.position.x, 340.0f, 0.001f);
            EXPECT_EQ(s.stopFault, static_cast<uint32_t>(StopFaults::sfSoftLimit));
            EXPECT_TRUE(s.idle);
        } else {
            EXPECT_GT(s.position.x, 400.0f);
            EXPECT_EQ(s.stopFault, 0u);
        }
    }
}

TEST(BoardMachine, AProbeStopsWhereItMeetsThePlate) {
    BoardMachine m;
    m.SetPlateSurface(-5.0f);
    CommandMessage probe(CommandCode::ProbeToWithFeed);
    probe.PutI32(0, 0);
    probe.PutF32(4, 600.0f);
    probe.PutPosition(8, Position(0, 0, -50, 0, 0, 0));
    ASSERT_EQ(Send(m, probe, 36), 0);
    m.Advance(20000000);
    EXPECT_TRUE(m.Snapshot().idle);
    EXPECT_NEAR(m.Snapshot().position.z, -5.0f, 0.02f);
    EXPECT_EQ(m.Snapshot().probedPosition, m.Snapshot().position);
}

TEST(BoardMachine, TorchOutputsAndQueuedCommandsRunInTheirTurn) {
    BoardMachine m;
    CommandMessage torch(CommandCode::Spindle);
    torch.PutI32(0, 40);
    torch.PutF32(4, 1000000.0f);
    torch.PutU8(8, 0);  // queued
    torch.PutU8(9, 1);
    ASSERT_EQ(Send(m, Move(30, Position(10, 0, 0, 0, 0, 0), 600.0f), 36), 0);
    ASSERT_EQ(Send(m, torch, 12), 0);
    EXPECT_FALSE(m.Snapshot().torchOn) << "waits for the move before it";
    m.Advance(5000000);
    EXPECT_TRUE(m.Snapshot().torchOn);
    EXPECT_EQ(m.Snapshot().line, 40);

    CommandMessage output(CommandCode::SetOutput);
    output.PutI32(0, -1);
    output.PutU32(4, 1);  // immediate
    output.PutI32(8, 3);
    output.PutU8(12, 1);
    ASSERT_EQ(Send(m, output, 16), 0);
    EXPECT_EQ(m.Snapshot().outputs, 4u);
}

// One four-byte parameter record, as the program uploads it.
CommandMessage SetParameter(uint32_t id, uint32_t bits) {
    CommandMessage m(CommandCode::SetParameters);
    m.PutU32(0, 8);
    m.PutU32(4, id | (4u << 24));
    m.PutU32(8, bits);
    return m;
}

float ReportedVoltage(const BoardMachine& m) {
    const auto bytes = m.Parameter(boardsim::board_id::CurrentVoltage);
    return bytes && bytes->size() == 4 ? wire::LoadF32(bytes->data()) : -1.0f;
}

uint32_t ReportedOutputs(const BoardMachine& m) {
    const auto bytes = m.Parameter(boardsim::board_id::OutputsState);
    return bytes && bytes->size() == 4 ? wire::LoadU32(bytes->data()) : 0xFFFFFFFFu;
}

// Without a board, the voltage gauge and graph and the torch's lamp must show
// a lit torch as a board would: the arc near the set point and the torch's
// output pin on; and out again when the arc is lost.
TEST(BoardMachine, ALitTorchReadsNearTheSetPointAndDrivesTheTorchOutput) {
    BoardMachine m;
    CommandMessage torch(CommandCode::Spindle);
    torch.PutI32(0, -1);
    torch.PutF32(4, 1000000.0f);
    torch.PutU8(8, 1);  // immediate
    torch.PutU8(9, 1);
    ASSERT_EQ(Send(m, torch, 12), 0);
    EXPECT_NEAR(ReportedVoltage(m), 160.0f, 0.41f) << "the parameter set's default set point";

    const uint32_t pinFive = 5u;  // pin number 5, polarity and reserved byte 0
    ASSERT_EQ(Send(m, SetParameter(boardsim::board_id::TorchSpindleOutput, pinFive), 12), 0);
    float setPoint = 121.5f;
    uint32_t setPointBits = 0;
    std::memcpy(&setPointBits, &setPoint, 4);
    ASSERT_EQ(Send(m, SetParameter(boardsim::board_id::SetPointVoltage, setPointBits), 12), 0);
    EXPECT_EQ(ReportedOutputs(m), 1u << 4);
    EXPECT_EQ(m.Snapshot().outputs, 1u << 4);
    float low = 1e9f, high = -1e9f;
    for (int i = 0; i < 50; ++i) {
        m.Advance(20000);
        low = std::min(low, ReportedVoltage(m));
        high = std::max(high, ReportedVoltage(m));
    }
    EXPECT_GE(low, setPoint - 0.41f);
    EXPECT_LE(high, setPoint + 0.41f);
    EXPECT_GT(high - low, 0.1f) << "a real arc is never that steady";

    m.SetArcVoltage(95.0f);
    EXPECT_EQ(ReportedVoltage(m), 95.0f) << "a test's own voltage wins";
    m.InjectStopFault(5, 0);  // arc lost
    EXPECT_EQ(ReportedVoltage(m), 0.0f);
    EXPECT_EQ(ReportedOutputs(m), 0u);

    BoardMachine oxy;
    ASSERT_EQ(Send(oxy, SetParameter(boardsim::board_id::MachineMode, 2), 12), 0);
    ASSERT_EQ(Send(oxy, torch, 12), 0);
    EXPECT_EQ(ReportedVoltage(oxy), 0.0f) << "an oxy-fuel flame has no arc voltage";
}

TEST(BoardMachine, BusyWhenTheMotionQueueIsFullOrWhenTold) {
    BoardMachine m;
    m.NackNext(1);
    EXPECT_EQ(Send(m, CommandMessage(CommandCode::GetStatus), 0), -1);
    EXPECT_EQ(Send(m, CommandMessage(CommandCode::GetStatus), 0), 0);
    for (size_t i = 0; i < BoardMachine::kMotionQueueCapacity + 1; ++i) {
        ASSERT_EQ(Send(m, DelayOf(static_cast<int32_t>(i), 1000, 0), 12), 0);
    }
    EXPECT_EQ(Send(m, DelayOf(-1, 1000, 0), 12), -1);
    EXPECT_EQ(Send(m, CommandMessage(CommandCode::GetStatus), 0), 0) << "direct commands still answered";
}

TEST(BoardMachine, MalformedCommandsAreRefusedNotRead) {
    BoardMachine m;
    EXPECT_EQ(Send(m, Move(1, Position(), 1.0f), 20), static_cast<int>(BoardStatus::BadLength));
    CommandMessage unknown;
    unknown.SetCode(static_cast<CommandCode>(12));
    EXPECT_EQ(Send(m, unknown, 0), static_cast<int>(BoardStatus::UnknownCommand));
    CommandMessage get(CommandCode::GetParameters);
    get.PutU32(0, 8);
    get.PutU32(4, 2u | (200u << 24));  // a record running past the list
    EXPECT_EQ(Send(m, get, 12), static_cast<int>(BoardStatus::BadArgument));
    EXPECT_EQ(Send(m, Move(1, Position(NAN, 0, 0, 0, 0, 0), 100.0f), 36), static_cast<int>(BoardStatus::BadArgument));

    // A list of two bytes, shorter than a record header, in a message of
    // exactly its own size: refused without reading past it.
    CommandMessage set(CommandCode::SetParameters);
    set.PutU32(0, 2);
    const std::vector<uint8_t> exact(set.bytes.begin(), set.bytes.begin() + 8 + 6);
    uint8_t reply[CommandMessage::kSize];
    const auto length = m.Execute(exact.data(), exact.size(), reply);
    ASSERT_TRUE(length);
    EXPECT_EQ(wire::LoadU16(reply + 2), static_cast<uint16_t>(BoardStatus::BadArgument));
    EXPECT_EQ(Send(m, Move(1, Position(1, 0, 0, 0, 0, 0), INFINITY), 36), static_cast<int>(BoardStatus::BadArgument));
    EXPECT_TRUE(m.Records().empty());
}

TEST(BoardMachine, RecordsWithoutValueBytesAreAnsweredAsAsked) {
    BoardMachine m;
    CommandMessage get(CommandCode::GetParameters);
    get.PutU32(0, 8);
    get.PutU32(4, 4242u);                  // an unknown id, no value bytes
    get.PutU32(8, boardsim::board_id::Version);  // a status value asked with no bytes
    CommandMessage reply;
    ASSERT_EQ(Send(m, get, 12, &reply), 0);
    EXPECT_EQ(reply.GetU32(0), 8u);
    EXPECT_EQ(reply.GetU32(4), 4242u);
    EXPECT_EQ(reply.GetU32(8), boardsim::board_id::Version);
}

// A parameter the program has not set since power-on reads the board's own
// default, not the bytes the question carried: a restart that takes the
// program's value is then seen only where the value differs from the
// board's default (steps per mm start at 1000, other values at 0).
TEST(BoardMachine, AParameterNotSetSincePowerOnReadsTheBoardsDefault) {
    struct Case {
        const char* name;
        uint32_t id;
        float powerOn;
    };
    const Case cases[] = {
        {"X steps per mm", boardsim::board_id::AxisUnits(0), 1000.0f},
        {"C steps per mm", boardsim::board_id::AxisUnits(5), 1000.0f},
        {"a free parameter", 26, 0.0f},
        {"safe height", 14, 0.0f},
    };
    BoardMachine m;
    const auto read = [&](uint32_t id) {
        CommandMessage get(CommandCode::GetParameters);
        get.PutU32(0, 8);
        get.PutU32(4, id | (4u << 24));
        get.PutF32(8, 1234.5f);  // the question's bytes
        CommandMessage reply;
        EXPECT_EQ(Send(m, get, 12, &reply), 0);
        return reply.GetF32(8);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.id), c.powerOn);
        CommandMessage set(CommandCode::SetParameters);
        set.PutU32(0, 8);
        set.PutU32(4, c.id | (4u << 24));
        set.PutF32(8, 7.25f);
        ASSERT_EQ(Send(m, set, 12), 0);
        EXPECT_EQ(read(c.id), 7.25f);
        m.PowerCycle();
        EXPECT_EQ(read(c.id), c.powerOn);
    }
}

// The simulator reports its status values under the program's ids, each with
// the size of the program's parameter.
TEST(BoardMachine, StatusValuesMatchTheParameterSet) {
    MachineParameters parameters;
    BoardMachine m;
    for (const boardsim::StatusValueInfo& v : boardsim::kStatusValues) {
        SCOPED_TRACE(v.id);
        const ParameterBase* p = parameters.Find(static_cast<int>(v.id));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Size(), v.size);
        const auto reported = m.Parameter(v.id);
        ASSERT_TRUE(reported);
        EXPECT_EQ(reported->size(), v.size);
    }
}

}  // namespace

namespace {

CommandMessage SetVelocity(int axis, float mmPerS) {
    CommandMessage m(CommandCode::SetParameters);
    m.PutU32(0, 8);
    m.PutU32(4, boardsim::board_id::AxisVelocity(axis) | (4u << 24));
    m.PutF32(8, mmPerS);
    return m;
}

// Microseconds of simulated time until the machine is idle (1 ms steps).
int64_t TimeToIdle(BoardMachine& m) {
    const int64_t start = m.NowUs();
    for (int i = 0; i < 100000 && !m.Snapshot().idle; ++i) m.Advance(1000);
    return m.NowUs() - start;
}

}  // namespace

// The board ran every move from rest to rest and past the axes' velocities:
// path moves now blend through a straight join (and stop at a right angle),
// and no axis goes faster than its velocity.
TEST(BoardMachine, PathMovesBlendAndKeepToTheAxisVelocities) {
    struct Case {
        const char* name;
        std::vector<Position> targets;
        float xVelocity;   // mm/s, 0: none given
        double seconds;    // from the closed form with 100 mm/s²
    };
    // 300 mm at 100 mm/s: 1 s up, 2 s cruise, 1 s down. Split at a right
    // angle, each 150 mm leg takes 1 + 0.5 + 1 s. At 50 mm/s: 0.5 + 5.5 + 0.5.
    const Case kCases[] = {
        {"one move", {Position(300, 0, 0, 0, 0, 0)}, 0.0f, 4.0},
        {"straight join", {Position(150, 0, 0, 0, 0, 0), Position(300, 0, 0, 0, 0, 0)}, 0.0f, 4.0},
        {"right angle", {Position(150, 0, 0, 0, 0, 0), Position(150, 150, 0, 0, 0, 0)}, 0.0f, 5.0},
        {"axis velocity", {Position(300, 0, 0, 0, 0, 0)}, 50.0f, 6.5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        BoardMachine m;
        ASSERT_EQ(Send(m, SetAcceleration(0, 100.0f), 12), 0);
        ASSERT_EQ(Send(m, SetAcceleration(1, 100.0f), 12), 0);
        if (c.xVelocity > 0) {
            ASSERT_EQ(Send(m, SetVelocity(0, c.xVelocity), 12), 0);
        }
        int32_t line = 10;
        for (const Position& target : c.targets) {
            ASSERT_EQ(Send(m, Move(line++, target, 6000.0f), 36), 0);
        }
        EXPECT_NEAR(TimeToIdle(m) / 1e6, c.seconds, 0.01);
        EXPECT_EQ(m.Snapshot().position, c.targets.back());
    }
}

// A dwell of the program travels as a held wait; it waited for a release
// that a dwell never gets, so the run hung there.
TEST(BoardMachine, AHeldWaitAlsoEndsWhenItsTimeIsUp) {
    BoardMachine m;
    ASSERT_EQ(Send(m, DelayOf(10, 500, 1), 12), 0);
    m.Advance(400000);
    EXPECT_EQ(m.Snapshot().arcWait, 1u);
    EXPECT_FALSE(m.Snapshot().idle);
    m.Advance(200000);
    EXPECT_EQ(m.Snapshot().arcWait, 0u);
    EXPECT_TRUE(m.Snapshot().idle);
}
