#include "motion/McState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>

#include "ControllerFixture.h"
#include "motion/ZuInterface.h"

namespace controller_test {
namespace {

// Which states accept each operation, columns in the order Init,
// Disconnected, Idle, Home, Jog, Execute, Hold, EmergencyStop: 'x' accepted,
// '.' refused (false, nothing done).
struct OperationCase {
    const char* name;
    const char* accepted;
    std::function<bool(MotionController&)> call;
};

const Position kPoint{1, 2, 0, 0, 0, 0};
const float kFactors[6] = {1, 0, 0, 0, 0, 0};
const float kPadStop[6] = {};
float gValue = 0;
ProgramLoadMessages gErrors;

// clang-format off
const OperationCase kOperations[] = {
    {"SetParameter", "xxxxxxxx", [](MotionController& c) { float v = 3; return c.SetParameter(1007, &v); }},
    {"GetParameter", "xxxxxxxx",
     [](MotionController& c) { size_t n = sizeof gValue; return c.GetParameter(1007, &gValue, &n); }},
    {"UpdateParameters", "xxxx.xxx", [](MotionController& c) { return c.UpdateParameters(); }},
    {"Connect", "xxx.....", [](MotionController& c) { return c.Connect(); }},
    {"Reset", "xxxxxxxx", [](MotionController& c) { return c.Reset(); }},
    {"Reserved5", "........", [](MotionController& c) { return c.Reserved5(); }},
    {"LoadProgram", "xxx....x", [](MotionController& c) { return c.LoadProgram("", false, gErrors); }},
    {"SaveProgram", "xxx.....", [](MotionController& c) { return c.SaveProgram("/nonexistent/x.nc"); }},
    {"ClearProgram", "xxx.....", [](MotionController& c) { return c.ClearProgram(); }},
    {"RewindProgram", "..x.....", [](MotionController& c) { return c.RewindProgram(); }},
    {"Stop", "..xxxxxx", [](MotionController& c) { return c.Stop(); }},
    {"Hold", ".....x..", [](MotionController& c) { return c.Hold(); }},
    {"Resume", "......x.", [](MotionController& c) { return c.Resume(); }},
    {"Execute", "..x.....", [](MotionController& c) { return c.Execute(); }},
    {"ExecuteFromPosition", "..x.....", [](MotionController& c) { return c.ExecuteFromPosition(kPoint); }},
    {"Home", "..x.....", [](MotionController& c) { return c.Home({0}); }},
    {"StartIHS", "..x.....", [](MotionController& c) { return c.StartIHS(); }},
    {"Jog", "..x.x...", [](MotionController& c) { return c.Jog(1, JogDirection::Plus, 10); }},
    {"JogAxes", "..x.x...", [](MotionController& c) { return c.JogAxes(3, kFactors); }},
    // A jog's stop reaches the board wherever the link answers.
    {"JogAxes stop", "xxxxxxxx", [](MotionController& c) { return c.JogAxes(3, kPadStop); }},
    {"JogOff", "xxxxxxxx", [](MotionController& c) { return c.JogOff(1); }},
    {"ProgramJogOn", "..x..x..", [](MotionController& c) { return c.ProgramJogOn(false); }},
    {"ProgramJogOff", ".....x..", [](MotionController& c) { return c.ProgramJogOff(); }},
    {"RapidTo", "..x..x..", [](MotionController& c) { return c.RapidTo(kPoint); }},
    {"SetOutputs", "..xxxxx.", [](MotionController& c) { return c.SetOutputs(0); }},
    {"SetTorch off", "..xxxxxx", [](MotionController& c) { return c.SetTorch(false); }},
    {"SetTorch on", "..x.....", [](MotionController& c) { return c.SetTorch(true); }},
    {"SetFeedOverride", "xxxxxxxx", [](MotionController& c) { return c.SetFeedOverride(100); }},
    {"SetProgramOffset", "..x.....", [](MotionController& c) { return c.SetProgramOffset(Position{}); }},
    {"SetStoredFlag", "..x.....", [](MotionController& c) { return c.SetStoredFlag(true); }},
    {"SetUseCuttingFeedRate", "..x.....", [](MotionController& c) { return c.SetUseCuttingFeedRate(false); }},
    {"Reserved28", "........", [](MotionController& c) { return c.Reserved28(); }},
    {"Reserved29", "........", [](MotionController& c) { return c.Reserved29(); }},
    {"SetKerf", "..x.....", [](MotionController& c) { return c.SetKerf(0); }},
    {"SetRotation", "..x.....", [](MotionController& c) { return c.SetRotation(0); }},
    {"ReprocessProgram", "..x.....", [](MotionController& c) { return c.ReprocessProgram(); }},
    {"SaveWork", "..x.....", [](MotionController& c) { return c.SaveWork("/nonexistent/work.zuwf"); }},
    {"RestoreWork", "..x.....", [](MotionController& c) { return c.RestoreWork("/nonexistent/work.zuwf"); }},
    {"ThcJog", ".....x..", [](MotionController& c) { return c.ThcJog(0); }},
    {"ManualCut", "..x.....", [](MotionController& c) { return c.ManualCut(kPoint); }},
    {"SetPosition", "..x...xx", [](MotionController& c) { return c.SetPosition(Position{}); }},
    {"SetOutputPin", "..x.....", [](MotionController& c) { return c.SetOutputPin(OutputPin{}, false, true); }},
    {"LoadProgramData", "..x.....", [](MotionController& c) { return c.LoadProgramData(0, nullptr, 0); }},
    {"Spindle", "..x.....", [](MotionController& c) { return c.Spindle(-1, 0, 0); }},
    {"SpindleSpeed", "..x.....", [](MotionController& c) { return c.SpindleSpeed(-1, 100, false); }},
    {"SpindleSpeedOverride", "..x.....", [](MotionController& c) { return c.SpindleSpeedOverride(1); }},
    {"SetProgramControl", "..x.....", [](MotionController& c) { return c.SetProgramControl(0, 0, 0, 0); }},
};
// clang-format on

TEST_F(ControllerTest, AcceptanceMatrix) {
    ConnectToIdle();
    for (int s = 0; s < kMcStateCount; ++s) {
        const auto state = static_cast<MotionStates>(s);
        for (const OperationCase& op : kOperations) {
            SCOPED_TRACE(std::string(op.name) + " in " + std::string(ToString(state)));
            // The test holds the controller's lock, so no poll turn comes between
            // putting the controller into the state and the operation.
            auto hold = controller->Lock();
            ASSERT_TRUE(MotionControllerTestAccess::ChangeState(*controller, state));
            // Commands that accepted operations queued (a manual cut, a torch
            // switch) reach the board first, so they are not counted below; the
            // poll, which would start their send run, waits for the lock.
            ZuInterface* link = controller->Link();
            ASSERT_TRUE(Eventually([&] {
                link->StartSendThread();
                return link->IsQueueEmpty() && !link->IsSendRunning();
            }));
            const size_t recordsBefore = Records().size();
            const uint32_t refusalsBefore = controller->RefusedOperations();
            const bool result = op.call(*controller);
            if (op.accepted[s] == 'x') {
                EXPECT_EQ(controller->RefusedOperations(), refusalsBefore);
            } else {
                EXPECT_FALSE(result);
                EXPECT_EQ(controller->RefusedOperations(), refusalsBefore + 1);
                EXPECT_EQ(State(), state);
                EXPECT_EQ(Records().size(), recordsBefore);
            }
        }
    }
}

TEST_F(ControllerTest, FeedOverrideIsRefusedWithoutALink) {
    EXPECT_FALSE(controller->SetFeedOverride(100));
    EXPECT_EQ(controller->RefusedOperations(), 1u);
}

TEST_F(ControllerTest, EveryStateRefusesTheReservedOperations) {
    for (int s = 0; s < kMcStateCount; ++s) {
        for (McOp op : {McOp::Reserved5, McOp::Reserved28, McOp::Reserved29, McOp::Reserved42}) {
            EXPECT_EQ(McActionFor(op, static_cast<MotionStates>(s)), McAction::Refuse);
        }
    }
}

TEST_F(ControllerTest, JogStateJogAxesSendsScaledSpeedsAndRecordsDirections) {
    ConnectToIdle();
    // Room to jog either way: no axis is jogged towards a table edge it stands at.
    ASSERT_TRUE(controller->SetPosition(Position(500, 500, 0, 0, 0, 0)));
    PollTurns();
    params->Axes[0].Velocity.Set(100.0f);
    params->Axes[1].Velocity.Set(40.0f);
    const float factors[6] = {1.0f, -0.5f, 0, 0, 0, 0};
    const size_t before = Records().size();
    ASSERT_TRUE(controller->JogAxes(3, factors));
    EXPECT_EQ(State(), MotionStates::Jog);
    const auto sent = OfCode(RecordsSince(before), CommandCode::JogAxes);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(PayloadAt<uint32_t>(sent[0], 4), 3u);
    EXPECT_EQ(PayloadAt<float>(sent[0], 8), 6000.0f);
    EXPECT_EQ(PayloadAt<float>(sent[0], 12), -1200.0f);
    EXPECT_EQ(PayloadAt<float>(sent[0], 16), 0.0f);
    {
        auto hold = controller->Lock();
        EXPECT_EQ(MotionControllerTestAccess::AxisJogDirection(*controller, 0), JogDirection::Plus);
        EXPECT_EQ(MotionControllerTestAccess::AxisJogDirection(*controller, 1), JogDirection::Minus);
        EXPECT_EQ(MotionControllerTestAccess::AxisJogDirection(*controller, 2), std::nullopt);
        // In Jog, JogOff of an axis recorded at rest still sends the stop: the
        // record is wrong when a start's confirmation was lost.
        const size_t beforeOff = Records().size();
        EXPECT_TRUE(controller->JogOff(2));
        EXPECT_EQ(OfCode(RecordsSince(beforeOff), CommandCode::JogOff).size(), 1u);
    }
}

// The jog state's look at the board, turn by turn: the board at rest ends
// the jog when no axis is recorded jogging, or when it was seen moving since
// the jog started from rest (it stopped by itself with a key held). A start
// whose first reads still show the board at rest is left to begin.
TEST_F(ControllerTest, JogEndsAtRestWithNoAxisJoggingOrOnceTheBoardWasSeenMoving) {
    // 'p' press axis 0, 'q' press axis 1, 'r' release axis 0, 'i' a poll
    // with the board at rest, 'm' a poll with the board moving. The poll's
    // bits: at rest now, and at the turn before.
    struct Case {
        const char* steps;
        MotionStates after;
    };
    const Case cases[] = {
        {"pii", MotionStates::Jog},     // a start not yet seen under way
        {"pmmi", MotionStates::Idle},   // stopped by itself, the key still held
        {"pmrm", MotionStates::Jog},    // released, still coming to rest
        {"pmrmi", MotionStates::Idle},  // released, at rest
        {"pi", MotionStates::Jog},      // the first read after a start at rest
        {"piri", MotionStates::Idle},   // no axis jogging, at rest before and now
        {"pmrpi", MotionStates::Jog},   // a new start from rest waits to be seen again
        {"pmqi", MotionStates::Idle},   // a second key while the first moves is no start from rest
    };
    ConnectToIdle();
    auto hold = controller->Lock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        ASSERT_TRUE(MotionControllerTestAccess::EnterIdle(*controller));
        ASSERT_TRUE(MotionControllerTestAccess::EnterJog(*controller));
        bool restBefore = false;  // a change to Jog counts the turn before as moving
        for (const char* step = c.steps; *step != '\0'; ++step) {
            if (*step == 'p' || *step == 'q')
                MotionControllerTestAccess::SetJogDirection(*controller, *step == 'p' ? 0 : 1, JogDirection::Plus);
            else if (*step == 'r')
                MotionControllerTestAccess::SetJogDirection(*controller, 0, std::nullopt);
            else {
                const bool rest = *step == 'i';
                MotionControllerTestAccess::BackgroundStep(*controller, (restBefore ? 2 : 0) + (rest ? 1 : 0));
                restBefore = rest;
            }
        }
        EXPECT_EQ(State(), c.after);
        if (c.after == MotionStates::Idle) {
            EXPECT_FALSE(MotionControllerTestAccess::AnyAxisJogging(*controller));
        }
    }
}

TEST_F(ControllerTest, HomeEndsWithTheWholeOrderDoneAndTheBoardIdle) {
    ConnectToIdle();
    auto hold = controller->Lock();
    params->HomingDoneCount.SetValue(4u, false);
    params->HomeMultipleDoneCount.SetValue(1u, false);
    ASSERT_TRUE(MotionControllerTestAccess::EnterHome(*controller));
    MotionControllerTestAccess::HomeState(*controller, hold).axisCount = 3;
    MotionControllerTestAccess::BackgroundStep(*controller, 1);
    EXPECT_EQ(State(), MotionStates::Home);
    params->HomingDoneCount.SetValue(5u, false);
    MotionControllerTestAccess::BackgroundStep(*controller, 1);
    EXPECT_EQ(State(), MotionStates::Home);  // one axis of three
    params->HomingDoneCount.SetValue(7u, false);
    MotionControllerTestAccess::BackgroundStep(*controller, 2);
    EXPECT_EQ(State(), MotionStates::Home);  // every axis, the board not idle yet
    MotionControllerTestAccess::BackgroundStep(*controller, 1);
    EXPECT_EQ(State(), MotionStates::Idle);

    // A stop ends it where the board comes to rest.
    ASSERT_TRUE(MotionControllerTestAccess::EnterHome(*controller));
    MotionControllerTestAccess::HomeState(*controller, hold).axisCount = 3;
    MotionControllerTestAccess::BackgroundStep(*controller, 1);
    EXPECT_EQ(State(), MotionStates::Home);
    MotionControllerTestAccess::HomeState(*controller, hold).stopped = true;
    MotionControllerTestAccess::BackgroundStep(*controller, 1);
    EXPECT_EQ(State(), MotionStates::Idle);
}

TEST_F(ControllerTest, ExecuteThcJogSwitchesOffBeforeItReverses) {
    ConnectToIdle();
    auto hold = controller->Lock();
    ASSERT_TRUE(MotionControllerTestAccess::EnterExecute(*controller, true));
    struct Step {
        int32_t direction;
        bool sends;
        int32_t sent;
    };
    const Step steps[] = {{0, false, 0}, {1, true, 1},  {1, false, 0},
                          {2, true, 0},  {2, true, -1}, {0, true, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.direction);
        const size_t before = Records().size();
        EXPECT_TRUE(controller->ThcJog(step.direction));
        const auto sent = OfCode(RecordsSince(before), CommandCode::ThcJog);
        ASSERT_EQ(sent.size(), step.sends ? 1u : 0u);
        if (step.sends) {
            EXPECT_EQ(PayloadAt<int32_t>(sent[0], 0), step.sent);
        }
    }
}

TEST_F(ControllerTest, ExecuteRecordsAUserStopAtTheEndOfTheRun) {
    ConnectToIdle();
    params->StopPositionState.Set(StopPositionStates::ArcLost);
    {
        auto hold = controller->Lock();
        ASSERT_TRUE(MotionControllerTestAccess::EnterExecute(*controller, true));
        EXPECT_EQ(params->StopPositionState.Get(), 0u);  // a run clears it
        (void)controller->Stop();                        // the operator's stop
        // Some motion for the board, so that the run sees it go busy and idle.
        ASSERT_TRUE(controller->Link()->MoveTo(-1, Position{1, 1, 0, 0, 0, 0}, 6000, false, true));
    }
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
    const Position stop = params->StopPosition.Get();
    const Position current = params->CurrentPosition.Get();
    EXPECT_EQ(stop.x, current.x);
    EXPECT_EQ(stop.y, current.y);
}

TEST_F(ControllerTest, ExecuteDoesNotEndBetweenTwoBurstsWhileCommandsWaitToBeSent) {
    ConnectToIdle();
    ZuInterface& link = *controller->Link();
    // A dwell reaches the board; the move after it waits at the front of the
    // queue (the board refuses it for a while), so the board goes idle between
    // the two: an idle event while a command is still to be sent.
    simulator->WithMachine([](boardsim::BoardMachine& m) {
        m.RefuseNext(CommandCode::MoveTo, boardsim::BoardStatus::Refused, 150);
    });
    int32_t atEntry = 0;
    {
        auto hold = controller->Lock();
        ASSERT_TRUE(MotionControllerTestAccess::EnterExecute(*controller, true));
        atEntry = MotionControllerTestAccess::ExecuteState(*controller, hold).idleEventCountAtEntry;
        ASSERT_TRUE(link.Delay(-1, 30, 0, true));
        ASSERT_TRUE(link.MoveTo(-1, Position{1, 0, 0, 0, 0, 0}, 6000, false, true));
    }
    ASSERT_TRUE(Eventually([&] { return link.IdleEventCount() != atEntry; }));
    PollTurns(3);
    ASSERT_FALSE(link.IsQueueEmpty()) << "the board took the move too early for this test";
    EXPECT_EQ(State(), MotionStates::Execute);
    // Once the board has taken the move and finished it, the run ends.
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 10000));
    EXPECT_TRUE(link.IsQueueEmpty());
    EXPECT_EQ(OfCode(Records(), CommandCode::MoveTo).size(), 1u);
}

TEST_F(ControllerTest, ElapsedTimeCountsWholeSecondsInExecuteOnly) {
    ConnectToIdle();
    auto hold = controller->Lock();
    ASSERT_TRUE(MotionControllerTestAccess::EnterExecute(*controller, true));
    MotionControllerTestAccess::SetStartTime(*controller, static_cast<int64_t>(std::time(nullptr)) - 3);
    const float elapsed = controller->ElapsedTime();
    EXPECT_GE(elapsed, 3.0f);
    EXPECT_LE(elapsed, 4.0f);
    EXPECT_EQ(elapsed, std::floor(elapsed));
    ASSERT_TRUE(MotionControllerTestAccess::EnterHold(*controller));
    EXPECT_EQ(controller->ElapsedTime(), 0.0f);
}

}  // namespace
}  // namespace controller_test
