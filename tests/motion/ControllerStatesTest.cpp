// The controller's state follows the board: homing lasts as long as the
// board homes, and a board that restarted is known as such and is given no
// run, rapid or origin until its axes are referenced again.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ControllerFixture.h"
#include "ManySquares.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "motion/MotionController.h"

namespace controller_test {
namespace {

// What a fresh board must not be sent before its configuration: whatever
// moves, lights or switches on.
bool MovesOrLights(const BoardRecord& r) {
    switch (r.code) {
        case CommandCode::JogOn:
        case CommandCode::Home:
        case CommandCode::MoveTo:
            return true;
        case CommandCode::JogAxes:
            return PayloadAt<float>(r, 8) != 0.0f || PayloadAt<float>(r, 12) != 0.0f;
        case CommandCode::SetOutputs:
            return PayloadAt<uint32_t>(r, 8) != 0u;
        case CommandCode::SetOutput:
            return PayloadAt<uint8_t>(r, 12) != 0;
        case CommandCode::Spindle:
            return PayloadAt<uint8_t>(r, 9) != 0;
        default:
            return false;
    }
}

// While the later axes of the order still home, nothing that moves, lights
// or sets an origin is taken; Home ends with the whole order done and the
// board idle, or once a stop has brought the board to rest.
TEST_F(ControllerTest, HomeLastsUntilEveryAxisOfTheOrderIsDone) {
    ConnectToIdle();
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(500); });
    const uint32_t homed = simulator->Snapshot().homingDoneCount;
    ASSERT_TRUE(controller->Home({2, 0, 1}));
    ASSERT_TRUE(Eventually([&] { return params->HomingDoneCount.Get() == homed + 1; }));
    PollTurns();
    EXPECT_EQ(State(), MotionStates::Home);
    EXPECT_FALSE(controller->SetTorch(true));
    EXPECT_FALSE(controller->Jog(0, JogDirection::Plus, 50.0f));
    EXPECT_FALSE(controller->SetProgramOffset(Position(10, 10, 0, 0, 0, 0)));
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    EXPECT_EQ(simulator->Snapshot().homingDoneCount, homed + 3);
    EXPECT_TRUE(simulator->Snapshot().idle);

    // Stopped halfway: Idle once the board is at rest, with the order undone.
    ASSERT_TRUE(controller->Home({2, 0, 1}));
    ASSERT_TRUE(Eventually([&] { return params->HomingDoneCount.Get() == homed + 4; }));
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    EXPECT_LT(simulator->Snapshot().homingDoneCount, homed + 6);
}

// An axis counts as referenced only as far as the board has confirmed it:
// each as the board counts it done, none of an order the board refused, and
// none once the board restarted or stopped answering.
TEST_F(SilentBoardTest, AnAxisIsReferencedOnlyAsTheBoardConfirmsIt) {
    ConnectToIdle();
    for (int32_t axis = 0; axis < 6; ++axis)
        EXPECT_FALSE(controller->IsAxisReferenced(axis)) << axis;
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(400); });
    const uint32_t homed = simulator->Snapshot().homingDoneCount;
    ASSERT_TRUE(controller->Home({2, 0, 1}));
    ASSERT_TRUE(Eventually([&] { return params->HomingDoneCount.Get() == homed + 1; }));
    PollTurns();
    EXPECT_TRUE(controller->IsAxisReferenced(2));
    EXPECT_FALSE(controller->IsAxisReferenced(0));
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    for (int32_t axis : {0, 1, 2})
        EXPECT_TRUE(controller->IsAxisReferenced(axis)) << axis;
    EXPECT_FALSE(controller->IsAxisReferenced(3));
    EXPECT_FALSE(controller->IsAxisReferenced(-1));
    EXPECT_FALSE(controller->IsAxisReferenced(7));

    // A homing the board refused homed nothing and took nothing away.
    simulator->WithMachine(
        [](boardsim::BoardMachine& m) { m.RefuseNext(CommandCode::Home, boardsim::BoardStatus::Refused, 1); });
    EXPECT_FALSE(controller->Home({0}));
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    EXPECT_TRUE(controller->IsAxisReferenced(0));

    // A homing the board took makes the axis wait for the board again.
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(5000); });
    ASSERT_TRUE(controller->Home({1}));
    EXPECT_FALSE(controller->IsAxisReferenced(1));
    EXPECT_TRUE(controller->IsAxisReferenced(0));
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    EXPECT_FALSE(controller->IsAxisReferenced(1));

    // A board that stops answering confirms nothing; one that restarted has
    // lost every reference, whatever the controller knew before.
    simulator->SetLinkLost(true);
    ASSERT_TRUE(Eventually([&] { return !controller->IsConnected(); }));
    EXPECT_FALSE(controller->IsAxisReferenced(0));
    simulator->PowerCycle();
    simulator->SetLinkLost(false);
    ASSERT_TRUE(controller->Reset());
    ASSERT_TRUE(Eventually([&] { return controller->BoardRestarts() == 1 && State() == MotionStates::Idle; }));
    ASSERT_TRUE(controller->IsConnected());
    for (int32_t axis : {0, 1, 2})
        EXPECT_FALSE(controller->IsAxisReferenced(axis)) << axis;
}

// After a restart the controller itself refuses what would move the machine
// to a position it no longer knows, until every axis it had referenced is
// referenced again.
TEST_F(ControllerTest, ARestartedBoardTakesNoRunRapidOrOriginUntilReferencedAgain) {
    ConnectToIdle();
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(20); });
    ASSERT_TRUE(controller->Home({2, 0, 1}));
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    EXPECT_EQ(controller->UnreferencedAxes(), 0u);

    simulator->PowerCycle();
    ASSERT_TRUE(Eventually([&] { return controller->BoardRestarts() == 1; }));
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    EXPECT_EQ(controller->UnreferencedAxes(), 0b111u);
    const auto refusesEveryStart = [&] {
        const size_t before = Records().size();
        EXPECT_FALSE(controller->RapidTo(Position(10, 10, 0, 0, 0, 0)));
        EXPECT_FALSE(controller->SetProgramOffset(Position(10, 10, 0, 0, 0, 0)));
        EXPECT_FALSE(controller->ManualCut(Position(10, 10, 0, 0, 0, 0)));
        EXPECT_FALSE(controller->Execute());
        EXPECT_FALSE(controller->ExecuteFromPosition(Position(10, 10, 0, 0, 0, 0)));
        EXPECT_FALSE(controller->ProgramJogOn(false));
        EXPECT_EQ(State(), MotionStates::Idle);
        EXPECT_TRUE(OfCode(RecordsSince(before), CommandCode::MoveTo).empty());
    };
    refusesEveryStart();

    // Z alone is not enough.
    ASSERT_TRUE(controller->Home({2}));
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    EXPECT_EQ(controller->UnreferencedAxes(), 0b011u);
    refusesEveryStart();

    ASSERT_TRUE(controller->Home({0, 1}));
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    EXPECT_EQ(controller->UnreferencedAxes(), 0u);
    EXPECT_TRUE(controller->SetProgramOffset(Position(10, 10, 0, 0, 0, 0)));
    EXPECT_TRUE(controller->RapidTo(Position(10, 10, 0, 0, 0, 0)));
}

// A restart before the first reference, and a second one before the axes
// were referenced again, leave the homing counters at 0: what else a restart
// sets back tells them, the distance travelled or the torch starts.
TEST_F(ControllerTest, ARestartIsSeenBeforeAnyReference) {
    ConnectToIdle();
    struct Case {
        const char* name;
        std::function<void()> use;  // what the operator does before the restart
    };
    const Case cases[] = {
        {"a rapid before the first reference",
         [&] {
             ASSERT_TRUE(controller->RapidTo(Position(20, 0, 0, 0, 0, 0)));
             ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
             PollTurns();
             ASSERT_GE(params->TotalDistance.Get(), 10u);
         }},
        // A rapid is refused after the restart: the torch lit by hand is not.
        {"the torch lit before referencing again",
         [&] {
             ASSERT_TRUE(controller->SetTorch(true));
             ASSERT_TRUE(Eventually([&] { return params->RirovoStartCount.Get() >= 1u; }));
             ASSERT_TRUE(controller->SetTorch(false));
             ASSERT_TRUE(Eventually([&] { return !simulator->Snapshot().torchOn; }));
         }},
    };
    uint32_t restarts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.use();
        ASSERT_EQ(simulator->Snapshot().homingDoneCount, 0u);
        const size_t before = Records().size();
        simulator->PowerCycle();
        ++restarts;
        ASSERT_TRUE(Eventually([&] { return controller->BoardRestarts() == restarts; }));
        PollTurns();
        EXPECT_EQ(State(), MotionStates::Idle);
        // Reset and configured again.
        const auto again = RecordsSince(before);
        EXPECT_FALSE(OfCode(again, CommandCode::Reset).empty());
        EXPECT_FALSE(OfCode(again, CommandCode::SetParameters).empty());
        // Before the first reference, X, Y and Z are to be referenced.
        EXPECT_EQ(controller->UnreferencedAxes(), 0b111u);
    }
}

// A board switched off and on before anything moved (no homing, no queued
// move, no torch since power-on) has no counter to set back, yet it lost the
// soft limits it was given. The poll knows the restart and configures the
// board again with no jog in between; a jog key pressed before the poll has
// looked is not sent to the board as it is.
TEST_F(ControllerTest, ARestartBeforeAnythingMovedIsSeenAndConfiguredBeforeAJog) {
    params->SoftLimitsOn.Set(true);
    params->Axes[0].SoftMin.Set(0.0f);
    params->Axes[0].SoftMax.Set(1000.0f);
    ConnectToIdle();
    const auto softLimitsOn = [&] {
        const auto held = simulator->WithMachine([](const boardsim::BoardMachine& m) { return m.Parameter(19); });
        return held && held->size() == 1 && held->front() == 1;
    };
    ASSERT_TRUE(softLimitsOn());
    PollTurns();

    // At rest.
    simulator->PowerCycle();
    EXPECT_TRUE(Eventually([&] { return controller->BoardRestarts() == 1; }, 5000));
    EXPECT_TRUE(Eventually(softLimitsOn, 5000));

    // A jog key pressed before the poll's next look.
    size_t atRestart = 0;
    {
        auto hold = controller->Lock();
        atRestart = Records().size();
        simulator->PowerCycle();
        EXPECT_FALSE(controller->Jog(0, JogDirection::Plus, 100.0f));
    }
    EXPECT_TRUE(OfCode(RecordsSince(atRestart), CommandCode::JogOn).empty());
    EXPECT_TRUE(Eventually([&] { return controller->BoardRestarts() == 2; }, 5000));
    EXPECT_TRUE(Eventually(softLimitsOn, 5000));
    EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 5000));
}

// A board that starts over after the poll's last look, while commands wait
// in the queue, is sent none of them: the send run finds the board's
// counters set back before it sends, and the poll then purges the queue and
// resets and configures the board. The poll is held off (the test holds the
// controller's lock) while the run goes.
TEST_F(ControllerTest, ABoardThatStartedOverIsSentNothingQueuedForTheBoardItWas) {
    struct Case {
        const char* name;
        std::function<bool()> queue;  // under the controller's lock
    };
    const Case cases[] = {
        {"a rapid", [&] { return controller->RapidTo(Position(60, 0, 0, 0, 0, 0)); }},
        {"an output switched on with the motion",
         [&] { return controller->SetOutputPin(OutputPin(3, true), true, false); }},
    };
    ConnectToIdle();
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(20); });
    uint32_t restarts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ReferenceAxes());
        size_t atRestart = 0;
        {
            auto hold = controller->Lock();
            ZuInterface* link = controller->Link();
            ASSERT_TRUE(Eventually([&] { return !link->IsSendRunning(); }));
            ASSERT_TRUE(c.queue());
            ASSERT_FALSE(link->IsQueueEmpty());
            atRestart = Records().size();
            simulator->PowerCycle();
            link->SendData();
            for (const BoardRecord& r : RecordsSince(atRestart)) {
                EXPECT_TRUE(r.code == CommandCode::GetStatus || r.code == CommandCode::GetParameters)
                    << "command " << static_cast<int>(r.code) << " sent to the restarted board";
            }
        }
        ++restarts;
        ASSERT_TRUE(Eventually([&] { return controller->BoardRestarts() == restarts; }));
        PollTurns();
        EXPECT_EQ(State(), MotionStates::Idle);
        const auto after = RecordsSince(atRestart);
        EXPECT_FALSE(OfCode(after, CommandCode::Reset).empty());
        EXPECT_TRUE(OfCode(after, CommandCode::MoveTo).empty());
        EXPECT_TRUE(OfCode(after, CommandCode::SetOutput).empty());
        EXPECT_EQ(simulator->Snapshot().outputs, 0u);
    }
}

// The link's pauses, once one is armed, switch the board off and on: a
// board that starts over while the link waits out a busy answer.
class RestartInPauseTest : public ControllerTest {
protected:
    // Connected, idle, and homing quickly.
    void SetUp() override {
        ControllerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ConnectToIdle();
        simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(20); });
    }
    ControllerTiming Timing() const override {
        ControllerTiming timing = ControllerTest::Timing();
        timing.link.link.pause = [armed = &restartInPause, at = &atRestart, board = &simulator](int ms) {
            if (armed->exchange(false)) {
                (*board)->PowerCycle();
                at->store((*board)->Records().size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
        return timing;
    }
    mutable std::atomic<bool> restartInPause{false};
    mutable std::atomic<size_t> atRestart{0};  // the board's records at the restart
};

// A board that starts over in the middle of a send run is sent no queued
// move after its restart: the run used to look at the board once, before
// its first command, and sent the rest of its queue to the fresh board.
// The restart is made while the run waits out a busy answer, between two
// queued moves or before a move is sent again. The poll is held off.
TEST_F(RestartInPauseTest, ABoardThatStartsOverDuringASendRunIsSentNoMoreOfIt) {
    struct Case {
        const char* name;
        CommandCode busy;                           // answered busy once; the restart comes in the wait
        std::function<void(ZuInterface&)> queue;
    };
    const Case cases[] = {
        {"between two queued moves", CommandCode::Delay,
         [](ZuInterface& link) {
             ASSERT_TRUE(link.MoveTo(10, Position(60, 0, 0, 0, 0, 0), 6000.0f, false, true));
             ASSERT_TRUE(link.Delay(20, 1, 0, true));
             ASSERT_TRUE(link.MoveTo(30, Position(120, 0, 0, 0, 0, 0), 6000.0f, false, true));
         }},
        {"before a move answered busy is sent again", CommandCode::MoveTo,
         [](ZuInterface& link) {
             ASSERT_TRUE(link.MoveTo(10, Position(60, 0, 0, 0, 0, 0), 6000.0f, false, true));
         }},
    };
    uint32_t restarts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(controller->Reset());
        ASSERT_NO_FATAL_FAILURE(ReferenceAxes());
        {
            auto hold = controller->Lock();
            ZuInterface* link = controller->Link();
            ASSERT_TRUE(Eventually([&] { return !link->IsSendRunning(); }));
            ASSERT_NO_FATAL_FAILURE(c.queue(*link));
            simulator->WithMachine([&](boardsim::BoardMachine& m) { m.NackNext(1, c.busy); });
            restartInPause = true;
            link->SendData();
            ASSERT_FALSE(restartInPause.load()) << "the run met no busy answer";
        }
        ++restarts;
        ASSERT_TRUE(Eventually([&] { return controller->BoardRestarts() == restarts; }));
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
        PollTurns();
        const auto after = RecordsSince(atRestart.load());
        EXPECT_FALSE(OfCode(after, CommandCode::SetParameters).empty());
        for (const BoardRecord& r : OfCode(after, CommandCode::MoveTo))
            ADD_FAILURE() << "a queued move to x " << PayloadAt<float>(r, 8) << " sent to the restarted board";
    }
}

// The same for what is sent directly, not queued: a board that starts over
// after the poll's last look is sent no jog start, pad jog, homing or output
// switched on (nor the torch lit by hand, which is queued) before the poll
// has seen the restart and reset and configured the board. Stops and
// switching off still go. The poll is held off while the command is given.
TEST_F(ControllerTest, ABoardThatStartedOverIsSentNoDirectCommandThatMovesOrLights) {
    const float pad[6] = {0.5f, 0.5f, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::function<bool()> command;  // under the controller's lock
    };
    const Case cases[] = {
        {"a jog key", [&] { return controller->Jog(0, JogDirection::Plus, 50.0f); }},
        {"the jog pad", [&] { return controller->JogAxes(3, pad); }},
        {"homing", [&] { return controller->Home({2, 0, 1}); }},
        {"the outputs", [&] { return controller->SetOutputs(0x4); }},
        {"an output at once", [&] { return controller->SetOutputPin(OutputPin(3, true), true, true); }},
        {"the torch by hand", [&] { return controller->SetTorch(true); }},
    };
    ConnectToIdle();
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(20); });
    uint32_t restarts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(controller->Reset());
        ASSERT_NO_FATAL_FAILURE(ReferenceAxes());
        size_t atRestart = 0;
        {
            auto hold = controller->Lock();
            ZuInterface* link = controller->Link();
            ASSERT_TRUE(Eventually([&] { return !link->IsSendRunning(); }));
            atRestart = Records().size();
            simulator->PowerCycle();
            (void)c.command();
            if (!link->IsQueueEmpty())
                link->SendData();
        }
        ++restarts;
        ASSERT_TRUE(Eventually([&] { return controller->BoardRestarts() == restarts; }));
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
        PollTurns();
        for (const BoardRecord& r : RecordsSince(atRestart))
            EXPECT_FALSE(MovesOrLights(r)) << "command " << static_cast<int>(r.code) << " sent to the restarted board";
        const boardsim::BoardSnapshot board = simulator->Snapshot();
        EXPECT_TRUE(board.idle);
        EXPECT_FALSE(board.torchOn);
        EXPECT_EQ(board.outputs, 0u);
        EXPECT_FALSE(OfCode(RecordsSince(atRestart), CommandCode::Reset).empty());
    }
}

// A direct command that moves or lights, answered busy, used to go out again
// after the pause without a look at the board: one switched off and on in
// that pause took the jog start before its configuration. Each is answered
// busy once and the board restarts in the pause; the poll is held off.
TEST_F(RestartInPauseTest, ADirectCommandAnsweredBusyReachesNoBoardThatStartedOverInThePause) {
    const float pad[6] = {0.5f, 0.5f, 0, 0, 0, 0};
    struct Case {
        const char* name;
        CommandCode busy;
        std::function<bool()> command;  // under the controller's lock
    };
    const Case cases[] = {
        {"a jog key", CommandCode::JogOn, [&] { return controller->Jog(0, JogDirection::Plus, 50.0f); }},
        {"the jog pad", CommandCode::JogAxes, [&] { return controller->JogAxes(3, pad); }},
        {"homing", CommandCode::Home, [&] { return controller->Home({2, 0, 1}); }},
        {"the outputs", CommandCode::SetOutputs, [&] { return controller->SetOutputs(0x4); }},
        {"an output at once", CommandCode::SetOutput,
         [&] { return controller->SetOutputPin(OutputPin(3, true), true, true); }},
        {"the spindle", CommandCode::Spindle, [&] { return controller->Spindle(-1, 1, 100); }},
    };
    uint32_t restarts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(controller->Reset());
        ASSERT_NO_FATAL_FAILURE(ReferenceAxes());
        {
            auto hold = controller->Lock();
            ASSERT_TRUE(Eventually([&] { return !controller->Link()->IsSendRunning(); }));
            simulator->WithMachine([&](boardsim::BoardMachine& m) { m.NackNext(1, c.busy); });
            restartInPause = true;
            EXPECT_FALSE(c.command());
            ASSERT_FALSE(restartInPause.load()) << "the command met no busy answer";
        }
        ++restarts;
        ASSERT_TRUE(Eventually([&] { return controller->BoardRestarts() == restarts; }));
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
        PollTurns();
        const std::vector<BoardRecord> since = RecordsSince(atRestart.load());
        EXPECT_FALSE(OfCode(since, CommandCode::SetParameters).empty());
        for (const BoardRecord& r : since)
            EXPECT_FALSE(MovesOrLights(r)) << "command " << static_cast<int>(r.code) << " sent to the restarted board";
        const boardsim::BoardSnapshot board = simulator->Snapshot();
        EXPECT_TRUE(board.idle);
        EXPECT_FALSE(board.torchOn);
        EXPECT_EQ(board.outputs, 0u);
    }
}

// A board switched off and on while a command that moves waits for a resend
// (its first datagram lost) used to take the resend: the link's attempts
// went out without a second look, and a fresh, unconfigured board took a
// queued move, and a jog start that moved it. Restarts at moments over the
// first 15 ms after the command was given.
TEST_F(ControllerTest, AResendReachesNoBoardThatStartedOver) {
    struct Case {
        const char* name;
        CommandCode code;
        std::function<bool()> give;
        bool queued;  // queued for the send thread: the order itself succeeds
    };
    const Case cases[] = {
        {"a run", CommandCode::MoveTo, [&] { return controller->Execute(); }, true},
        {"a rapid", CommandCode::MoveTo, [&] { return controller->RapidTo(Position(60, 0, 0, 0, 0, 0)); }, true},
        {"a jog start", CommandCode::JogOn, [&] { return controller->Jog(0, JogDirection::Plus, 50.0f); }, false},
    };
    ConnectToIdle();
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(20); });
    {
        GcInterpreter interpreter;
        GcDOM document;
        ASSERT_EQ(interpreter.LoadText(ManySquares(3), document), kGcProgramEnd);
        auto hold = controller->Lock();
        ASSERT_TRUE(controller->Program().SetDocument(document));
    }
    uint32_t restarts = 0;
    for (const Case& c : cases) {
        int taken = 0;
        for (int delayMs = 0; delayMs <= 15; delayMs += 5) {
            SCOPED_TRACE(testing::Message() << c.name << ", restart " << delayMs << " ms after");
            ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
            ASSERT_TRUE(controller->Reset());
            ASSERT_NO_FATAL_FAILURE(ReferenceAxes());
            ASSERT_NO_FATAL_FAILURE(OriginInsideTheTable(Position(100, 100, 0, 0, 0, 0)));
            simulator->LoseRequestsOf(c.code, 1);
            std::atomic<size_t> atRestart{0};
            std::thread restart([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                atRestart = Records().size();
                simulator->PowerCycle();
            });
            // A restart before the command may have it refused.
            taken += c.give() ? 1 : 0;
            restart.join();
            ++restarts;
            ASSERT_TRUE(Eventually([&] { return controller->BoardRestarts() == restarts; }));
            // On a busy machine the command may be given only after the
            // restart was seen and the board set up again: then it is a
            // new command to a configured board, and a jog goes on until
            // it is ended.
            (void)controller->JogOff(0);
            ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
            PollTurns();
            const std::vector<BoardRecord> since = RecordsSince(atRestart.load());
            size_t configured = 0;
            while (configured < since.size() && since[configured].code != CommandCode::Reset)
                ++configured;
            while (configured < since.size() && since[configured].code != CommandCode::UpdateConfig)
                ++configured;
            EXPECT_TRUE(OfCode(std::vector<BoardRecord>(since.begin(), since.begin() + static_cast<std::ptrdiff_t>(configured)), c.code).empty())
                << "command " << static_cast<int>(c.code) << " sent again to the restarted board";
            EXPECT_TRUE(simulator->Snapshot().idle);
        }
        if (c.queued) {
            EXPECT_GT(taken, 0) << c.name << " never started";
        }
    }
}

}  // namespace
}  // namespace controller_test
