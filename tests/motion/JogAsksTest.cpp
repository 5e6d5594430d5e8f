// The window's jogs, asked without waiting and done by the poll thread: a
// release asked while the poll carries its press stops the axis whatever the
// press's exchange lost, one asked before withdraws the press, and a stop, reset, connect or the program's leave
// asked after a press still waiting is never followed by that press.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ControllerFixture.h"

namespace controller_test {
namespace {

using boardsim::BoardMachine;
using boardsim::BoardStatus;

// A release asked while the poll still carries its press stops the axis
// whatever the press's exchange lost; one asked before the poll took the
// press withdraws it, and the axis never moves (carried after the key was
// let go of, it started the axis, and over a slow link the presses of a
// row of taps fell behind the keys).
TEST_F(SilentBoardTest, AReleaseAskedWhileItsPressWaitsStopsTheAxis) {
    struct Case {
        const char* name;
        std::function<void(BoardSimulator&)> fault;  // the press's exchange
        bool pressTaken;                               // the poll has the press when the release is asked
    };
    const std::vector<Case> cases = {
        {"answered", [](BoardSimulator&) {}, true},
        // Taken by the board, yet counted as failed.
        {"start's answer lost", [](BoardSimulator& s) { s.LoseAnswersTo(CommandCode::JogOn, 1); }, true},
        {"confirming read refused",
         [](BoardSimulator& s) {
             s.WithMachine([](BoardMachine& m) { m.RefuseNext(CommandCode::GetStatus, BoardStatus::Refused, 1); });
         },
         true},
        {"press still queued", [](BoardSimulator&) {}, false},
    };
    ConnectToIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Records().size();
        if (c.pressTaken) {
            {
                // Armed and asked between two turns of the poll, so that the
                // fault meets the press's exchange and not the poll's own
                // status read, which comes after the asks.
                auto hold = controller->Lock();
                c.fault(*simulator);
                EXPECT_TRUE(controller->Ask(asks::Jog{0, JogDirection::Plus, 50}));
            }
            ASSERT_TRUE(Eventually([&] { return !OfCode(RecordsSince(before), CommandCode::JogOn).empty(); }));
            EXPECT_TRUE(controller->Ask(asks::JogOff{0}));
        } else {
            // Both asked before the poll takes either.
            auto hold = controller->Lock();
            EXPECT_TRUE(controller->Ask(asks::Jog{0, JogDirection::Plus, 50}));
            EXPECT_TRUE(controller->Ask(asks::JogOff{0}));
        }
        ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
        const std::vector<BoardRecord> since = RecordsSince(before);
        const auto at = [&](CommandCode code) {
            return std::find_if(since.rbegin(), since.rend(), [&](const BoardRecord& r) { return r.code == code; });
        };
        if (c.pressTaken) {
            ASSERT_NE(at(CommandCode::JogOn), since.rend()) << "the press was not done";
            ASSERT_NE(at(CommandCode::JogOff), since.rend()) << "the release was not done";
            EXPECT_LT(at(CommandCode::JogOff), at(CommandCode::JogOn)) << "the last stop went before the press";
        } else {
            EXPECT_EQ(at(CommandCode::JogOn), since.rend()) << "a press let go of before it went out was sent";
        }
        EXPECT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return m.Snapshot().idle; }, 5000));
        EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 5000));
        PollTurns();
    }
}

TEST_F(ControllerTest, AStopResetConnectOrLeaveAfterAPressStillWaitingDropsThePress) {
    struct Case {
        const char* name;
        std::function<bool(MotionController&)> command;
    };
    const float pad[6] = {0.5f, 0, 0, 0, 0, 0};
    const std::vector<Case> cases = {
        {"stop", [](MotionController& c) { return c.Stop(); }},
        {"reset", [](MotionController& c) { return c.Reset(); }},
        {"connect", [](MotionController& c) { return c.Connect(); }},
        // The program leaving; last, since no start is taken after it.
        {"leave", [](MotionController& c) { c.RefuseStarts(); return true; }},
    };
    ConnectToIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Records().size();
        {
            auto hold = controller->Lock();
            EXPECT_TRUE(controller->Ask(asks::Jog{0, JogDirection::Plus, 50}));
            EXPECT_TRUE(controller->Ask(asks::JogAxes{1, std::to_array(pad)}));
            EXPECT_TRUE(c.command(*controller));
        }
        PollTurns(4);
        EXPECT_EQ(controller->PendingAsks(), 0u);
        const std::vector<BoardRecord> since = RecordsSince(before);
        EXPECT_TRUE(OfCode(since, CommandCode::JogOn).empty()) << "a press went out after the " << c.name;
        EXPECT_TRUE(OfCode(since, CommandCode::JogAxes).empty()) << "a pad press went out after the " << c.name;
        EXPECT_TRUE(simulator->Snapshot().idle);
        EXPECT_EQ(State(), MotionStates::Idle);
    }
    EXPECT_FALSE(controller->Ask(asks::Jog{0, JogDirection::Plus, 50})) << "a press asked while leaving";
    EXPECT_TRUE(controller->Ask(asks::JogOff{0})) << "a release refused while leaving";
}

// The operator's stop is asked without waiting and goes ahead of every press
// still waiting: the board stops and the presses (the torch's lighting among
// them) never go out.
TEST_F(ControllerTest, AStopAskedBehindWaitingPressesStopsTheBoardAndThePressesNeverGoOut) {
    ConnectToIdle();
    ASSERT_TRUE(controller->Jog(0, JogDirection::Plus, 50));
    ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return !m.Snapshot().idle; }, 5000));
    const float pad[6] = {0, 0.5f, 0, 0, 0, 0};
    const size_t before = Records().size();
    uint32_t stop = 0;
    {
        // All asked before the poll takes any.
        auto hold = controller->Lock();
        EXPECT_TRUE(controller->Ask(asks::Jog{1, JogDirection::Plus, 50}));
        EXPECT_TRUE(controller->Ask(asks::JogAxes{2, std::to_array(pad)}));
        EXPECT_TRUE(controller->Ask(asks::JogOff{1}));
        EXPECT_TRUE(controller->Ask(asks::SetTorch{true}));
        stop = controller->AskStop();
        EXPECT_NE(stop, 0u);
    }
    ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
    EXPECT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return m.Snapshot().idle; }, 5000));
    EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 5000));
    const std::vector<BoardRecord> since = RecordsSince(before);
    ASSERT_FALSE(since.empty());
    EXPECT_EQ(since.front().code, CommandCode::Stop) << "something went out ahead of the stop";
    EXPECT_TRUE(OfCode(since, CommandCode::JogAxes).empty()) << "a pad press asked before the stop went out";
    EXPECT_TRUE(OfCode(since, CommandCode::JogOn).empty()) << "a press asked before the stop went out";
    EXPECT_TRUE(OfCode(since, CommandCode::Spindle).empty()) << "the torch asked before the stop was lit";
    EXPECT_FALSE(simulator->Snapshot().torchOn);
    EXPECT_EQ(TakeOutcome(stop), std::optional(MotionController::AskOutcome::Done));
}

// Asking a stop never waits for the board, not even while the poll is inside
// a slow exchange; one with no board at all is refused at once.
TEST_F(ControllerTest, AStopIsAskedAtOnceWhileTheBoardAnswersSlowlyAndDoneAfter) {
    EXPECT_FALSE(controller->AskStop()) << "a stop with no board";
    EXPECT_EQ(controller->PendingAsks(), 0u);
    ConnectToIdle();
    ASSERT_TRUE(controller->Jog(0, JogDirection::Plus, 50));
    ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return !m.Snapshot().idle; }, 5000));
    // Every answer comes late, yet within the link's time-out.
    boardsim::NetworkFaults slow;
    slow.delay = 1.0;
    slow.delayMs = 120;
    simulator->SetNetworkFaults(slow);
    PollTurns(1);
    const auto asked = std::chrono::steady_clock::now();
    const uint32_t stop = controller->AskStop();
    EXPECT_NE(stop, 0u);
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, std::chrono::milliseconds(60)) << "the stop's ask waited for the board";
    EXPECT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return m.Snapshot().idle; }, 10000))
        << "the asked stop never reached the board";
    EXPECT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
    EXPECT_EQ(TakeOutcome(stop), std::optional(MotionController::AskOutcome::Done));
    EXPECT_FALSE(simulator->Snapshot().torchOn);
}

// A stop asked with nothing under way, then a move started before the poll
// took the stop: the move was the operator's last word and runs to its end.
// The board's Stop, out as it was asked, comes before the move or not at all.
TEST_F(ControllerTest, AStopAskedWhileIdleIsNotDoneOnAMoveStartedAfterIt) {
    ConnectToIdle();
    const size_t before = Records().size();
    {
        auto hold = controller->Lock();  // the poll takes no ask meanwhile
        EXPECT_TRUE(controller->AskStop());
        ASSERT_TRUE(controller->RapidTo(Position(10, 10, 0, 0, 0, 0)));
    }
    ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
    EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 10000));
    const std::vector<BoardRecord> since = RecordsSince(before);
    const auto move = std::find_if(since.begin(), since.end(),
                                   [](const BoardRecord& r) { return r.code == CommandCode::MoveTo; });
    ASSERT_NE(move, since.end());
    EXPECT_TRUE(std::none_of(move, since.end(), [](const BoardRecord& r) { return r.code == CommandCode::Stop; }))
        << "the move was stopped";
    EXPECT_NEAR(simulator->Snapshot().position.x, 10.0f, 0.01f);
}

// A jog asked as the window asks it reaches the board on its own axis and
// the way it was asked, on every axis: the board's code for the way (0 plus,
// 1 minus) and the board's own reading of it agree.
TEST_F(ControllerTest, EveryAxisJogsOnTheBoardTheWayItWasAsked) {
    ConnectToIdle();
    // Room to jog either way: no jog starts towards a table edge it stands at.
    ASSERT_TRUE(controller->SetPosition(Position(500, 500, 0, 0, 0, 0)));
    for (AxisParameters& axis : params->Axes)
        axis.Velocity.Set(60.0f);
    PollTurns();
    for (int32_t axis = 0; axis < 6; ++axis) {
        for (const JogDirection direction : {JogDirection::Plus, JogDirection::Minus}) {
            const bool plus = direction == JogDirection::Plus;
            SCOPED_TRACE(std::to_string(axis) + (plus ? "+" : "-"));
            const size_t before = Records().size();
            ASSERT_TRUE(controller->Ask(asks::Jog{axis, direction, 50}));
            ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
            const std::vector<BoardRecord> starts = OfCode(RecordsSince(before), CommandCode::JogOn);
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(PayloadAt<int32_t>(starts[0], 4), axis);
            EXPECT_EQ(PayloadAt<uint32_t>(starts[0], 12), plus ? 0u : 1u);
            const std::array<double, 6> speeds = simulator->Snapshot().jogSpeed;
            for (int32_t other = 0; other < 6; ++other) {
                const double speed = speeds[static_cast<size_t>(other)];
                if (other != axis)
                    EXPECT_EQ(speed, 0.0) << "axis " << other;
                else
                    EXPECT_TRUE(plus ? speed > 0.0 : speed < 0.0) << speed;
            }
            ASSERT_TRUE(controller->Ask(asks::JogOff{axis}));
            ASSERT_TRUE(
                Eventually([&] { return State() == MotionStates::Idle && simulator->Snapshot().idle; }));
        }
    }
}

}  // namespace
}  // namespace controller_test
