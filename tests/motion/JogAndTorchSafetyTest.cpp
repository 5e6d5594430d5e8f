// Jogs that must end and a torch and gases that must go out, whatever the
// board confirmed: starts whose confirmation was lost, the jog pad's stop, a
// Stop, switching the torch off while the machine moves, the oxy-fuel outputs
// at every end of a cut, and a board that answers again after a lost link.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ControllerFixture.h"
#include "motion/ZuInterface.h"

namespace controller_test {
namespace {

using boardsim::BoardMachine;
using boardsim::BoardStatus;

// The oxy-fuel pierce and cutting-oxygen outputs used below: pins 5 and 6.
constexpr uint32_t kGasBits = 0x30;

bool Jogging(const boardsim::BoardSnapshot& s) { return !s.idle; }

// The board took the JogOn but the status read that should confirm it was
// refused: the start counts as failed, yet the axis moves, and its release
// must stop it.
TEST_F(ControllerTest, AJogWhoseStartWasNotConfirmedIsStoppedByItsRelease) {
    ConnectToIdle();
    {
        auto hold = controller->Lock();  // no poll turn takes the refusal meant for the jog's read
        simulator->WithMachine([](BoardMachine& m) { m.RefuseNext(CommandCode::GetStatus, BoardStatus::Refused, 1); });
        EXPECT_FALSE(controller->Jog(0, JogDirection::Plus, 50));
    }
    ASSERT_TRUE(Jogging(simulator->Snapshot()));
    const size_t before = Records().size();
    EXPECT_TRUE(controller->JogOff(0));
    EXPECT_EQ(OfCode(RecordsSince(before), CommandCode::JogOff).size(), 1u);
    EXPECT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return m.Snapshot().idle; }, 5000));
    EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 5000));
}

// The jog pad's release (every factor 0) and a Stop each end the jog: the
// board stands still and the controller returns to Idle.
TEST_F(ControllerTest, APadStopAndAStopEachEndTheJog) {
    struct Ender {
        const char* name;
        std::function<bool(MotionController&)> end;
    };
    const float go[6] = {0.5f, -0.5f, 0, 0, 0, 0};
    const Ender enders[] = {
        {"pad factors all 0", [](MotionController& c) {
             const float zero[6] = {};
             return c.JogAxes(3, zero);
         }},
        {"Stop", [](MotionController& c) { return c.Stop(); }},
    };
    ConnectToIdle();
    for (const Ender& e : enders) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(controller->JogAxes(3, go));
        ASSERT_EQ(State(), MotionStates::Jog);
        EXPECT_TRUE(e.end(*controller));
        EXPECT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return m.Snapshot().idle; }, 5000));
        EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 5000));
        EXPECT_FALSE(MotionControllerTestAccess::AnyAxisJogging(*controller));
    }
}

// A jog ends as the board comes to rest, even while a torch or an output
// switched on by hand before the jog waits in the queue, refused by the
// board for as long as it likes: the controller used to stay in Jog until
// the queue was empty, with the board standing still.
TEST_F(ControllerTest, AJogEndsAsTheBoardStopsWhileARefusedCommandWaitsInTheQueue) {
    struct Case {
        const char* name;
        CommandCode refused;
        std::function<bool(MotionController&)> queue;  // in Idle
    };
    const Case cases[] = {
        {"the torch by hand", CommandCode::Spindle, [](MotionController& c) { return c.SetTorch(true); }},
        {"an output", CommandCode::SetOutput,
         [](MotionController& c) { return c.SetOutputPin(OutputPin(3, true), true, false); }},
    };
    ConnectToIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(controller->Reset());
        ASSERT_EQ(State(), MotionStates::Idle);
        simulator->WithMachine([&](BoardMachine& m) { m.RefuseNext(c.refused, BoardStatus::Refused, 1000000); });
        ASSERT_TRUE(c.queue(*controller));
        ASSERT_TRUE(controller->Jog(0, JogDirection::Plus, 50));
        PollTurns(3);
        ASSERT_EQ(State(), MotionStates::Jog);
        EXPECT_TRUE(controller->JogOff(0));
        EXPECT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return m.Snapshot().idle; }, 5000));
        EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 5000)) << ToString(State());
        EXPECT_FALSE(controller->Link()->IsQueueEmpty()) << "the board took the queued command";
        simulator->WithMachine([&](BoardMachine& m) { m.RefuseNext(c.refused, BoardStatus::Refused, 0); });
    }
}

// A jog the board ends by itself while its key is still held: switched off
// and on (before any reference nothing in its status tells), a stop of its
// own, a limit. Once the board was seen moving, its rest ends the jog: the
// controller leaves Jog (for the fault state when a fault stopped it) with
// no axis left recorded jogging, and the key's release later still sends its
// stop. The start's own confirmation is such a sight: a board that stops
// before the poll's first look (a soft limit reached while the poll ran
// late) used to keep the controller in Jog until the key was let go.
TEST_F(ControllerTest, AJogTheBoardEndsByItselfEndsWithItsKeyStillHeld) {
    struct Cause {
        const char* name;
        std::function<void(BoardMachine&)> stop;
        MotionStates after;
    };
    const Cause causes[] = {
        // First, while no counter has moved: the restart is not seen as one.
        {"board restart", [](BoardMachine& m) { m.PowerCycle(); }, MotionStates::Idle},
        {"stop of its own", [](BoardMachine& m) { m.Halt(); }, MotionStates::Idle},
        {"soft limit",
         [](BoardMachine& m) { m.InjectStopFault(static_cast<uint32_t>(StopFaults::sfSoftLimit), 0); },
         MotionStates::Idle},
        {"limit switch", [](BoardMachine& m) { m.InjectStopFault(static_cast<uint32_t>(StopFaults::sfLimit), 0); },
         MotionStates::EmergencyStop},
    };
    // How the jog starts, and whether a poll turn looks before the board
    // stops.
    struct Start {
        const char* name;
        std::function<bool(MotionController&)> start;
        bool pollLooked;
    };
    const float pad[6] = {0.5f, 0, 0, 0, 0, 0};
    const Start starts[] = {
        {"key, seen by the poll", [](MotionController& m) { return m.Jog(0, JogDirection::Plus, 50); }, true},
        {"key, before the poll looked", [](MotionController& m) { return m.Jog(0, JogDirection::Plus, 50); }, false},
        {"pad, before the poll looked", [&](MotionController& m) { return m.JogAxes(1, pad); }, false},
    };
    ConnectToIdle();
    for (const Start& s : starts) {
        for (const Cause& c : causes) {
            SCOPED_TRACE(std::string(c.name) + ", " + s.name);
            ASSERT_TRUE(controller->Reset());
            ASSERT_EQ(State(), MotionStates::Idle);
            if (s.pollLooked) {
                ASSERT_TRUE(s.start(*controller));
                PollTurns(3);
                ASSERT_EQ(State(), MotionStates::Jog);
                simulator->WithMachine(c.stop);
            } else {
                auto hold = controller->Lock();  // no poll turn between the start and the board's stop
                ASSERT_TRUE(s.start(*controller));
                simulator->WithMachine(c.stop);
            }
            EXPECT_TRUE(Eventually([&] { return State() == c.after; }, 5000)) << ToString(State());
            {
                auto hold = controller->Lock();
                EXPECT_FALSE(MotionControllerTestAccess::AnyAxisJogging(*controller));
            }
            if (c.after == MotionStates::Idle) {
                const size_t before = Records().size();
                EXPECT_TRUE(controller->JogOff(0));
                EXPECT_EQ(OfCode(RecordsSince(before), CommandCode::JogOff).size(), 1u);
                EXPECT_EQ(State(), MotionStates::Idle);
            }
        }
    }
}

// A torch lit by hand goes out at once when switched off while the machine
// jogs or homes; lighting it is still refused there.
TEST_F(ControllerTest, TheTorchGoesOffInEveryStateThatMoves) {
    struct Mover {
        const char* name;
        MotionStates state;
        std::function<bool(MotionController&)> start;
    };
    const Mover movers[] = {
        {"jog", MotionStates::Jog, [](MotionController& c) { return c.Jog(0, JogDirection::Plus, 50); }},
        {"homing", MotionStates::Home, [](MotionController& c) { return c.Home({0, 1}); }},
    };
    ConnectToIdle();
    simulator->WithMachine([](BoardMachine& m) { m.SetHomingTimeMs(60000); });
    for (const Mover& m : movers) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(controller->SetTorch(true));
        ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& b) { return b.Snapshot().torchOn; }, 5000));
        ASSERT_TRUE(m.start(*controller));
        ASSERT_EQ(State(), m.state);
        EXPECT_FALSE(controller->SetTorch(true));
        EXPECT_TRUE(controller->SetTorch(false));
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        EXPECT_FALSE(s.torchOn);
        EXPECT_FALSE(s.idle);  // put out while the machine still moves
        EXPECT_FALSE(controller->TorchLitByHand());
        ASSERT_TRUE(controller->Stop());
        ASSERT_TRUE(controller->Reset());
    }
}

// The oxy-fuel gases go off with every end of a cut: the torch-off sequence,
// switching the torch off, Stop, Reset and a stop fault.
TEST_F(ControllerTest, EveryEndOfACutSwitchesTheGasesOff) {
    struct End {
        const char* name;
        std::function<void()> end;
    };
    const End ends[] = {
        {"torch-off sequence",
         [this] {
             auto hold = controller->Lock();
             ASSERT_TRUE(MotionControllerTestAccess::MoveZSafe(*controller, 10, params->CurrentPosition.Get(), false, 0.0f));
         }},
        {"torch off", [this] { EXPECT_TRUE(controller->SetTorch(false)); }},
        {"Stop", [this] { EXPECT_TRUE(controller->Stop()); }},
        {"Reset", [this] { EXPECT_TRUE(controller->Reset()); }},
        {"emergency fault",
         [this] {
             simulator->WithMachine([](BoardMachine& m) { m.InjectStopFault(1, 0); });
             ASSERT_TRUE(Eventually([&] { return State() == MotionStates::EmergencyStop; }, 5000));
         }},
        {"soft limit fault",
         [this] {
             simulator->WithMachine([](BoardMachine& m) {
                 m.InjectStopFault(static_cast<uint32_t>(StopFaults::sfSoftLimit), 0);
             });
             ASSERT_TRUE(Eventually([&] { return params->StopFault.Get() != 0; }, 5000));
         }},
    };
    params->OxyPierceOutput.Set(OutputPin(5, true));
    params->OxyCuttingOutput.Set(OutputPin(6, true));
    ConnectToIdle();
    for (const End& e : ends) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(controller->Reset());  // what the case before left behind
        ASSERT_EQ(State(), MotionStates::Idle);
        ASSERT_TRUE(controller->SetOutputs(kGasBits));
        ASSERT_EQ(simulator->Snapshot().outputs & kGasBits, kGasBits);
        e.end();
        EXPECT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return (m.Snapshot().outputs & kGasBits) == 0; },
                                       5000));
    }
}

// The link drops while the board moves with the torch lit. While it is
// silent the controller stays Disconnected; at the first answer the board is
// stopped, the torch and gases switched off before anything else, and the
// operator is told (LinkReturns); Reset then brings it back to Idle.
TEST_F(SilentBoardTest, ABoardThatAnswersAgainIsStoppedAndPutOutFirst) {
    params->OxyCuttingOutput.Set(OutputPin(6, true));
    ConnectToIdle();
    ASSERT_TRUE(controller->SetOutputs(0x20));
    ASSERT_TRUE(controller->SetTorch(true));
    ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& b) { return b.Snapshot().torchOn; }, 5000));
    ASSERT_TRUE(controller->Jog(0, JogDirection::Plus, 50));

    simulator->SetLinkLost(true);
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Disconnected; }));
    EXPECT_EQ(controller->LinkReturns(), 0u);
    const size_t before = Records().size();
    simulator->SetLinkLost(false);

    ASSERT_TRUE(simulator->WaitFor(
        [](const BoardMachine& m) {
            const boardsim::BoardSnapshot s = m.Snapshot();
            return s.idle && !s.torchOn && (s.outputs & 0x20) == 0;
        },
        10000));
    ASSERT_TRUE(Eventually([&] { return controller->LinkReturns() == 1u; }, 10000));
    EXPECT_EQ(State(), MotionStates::Disconnected);
    std::vector<CommandCode> first;
    for (const BoardRecord& r : RecordsSince(before)) {
        if (r.code != CommandCode::GetStatus && r.code != CommandCode::GetParameters)
            first.push_back(r.code);
    }
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0], CommandCode::Stop);
    EXPECT_EQ(first[1], CommandCode::Spindle);
    EXPECT_EQ(first[2], CommandCode::SetOutput);

    // Once stopped, nothing more is sent until the operator resets.
    PollTurns();
    const size_t stopped = Records().size();
    PollTurns(50);
    for (const BoardRecord& r : RecordsSince(stopped))
        EXPECT_EQ(r.code, CommandCode::GetStatus);
    EXPECT_TRUE(controller->Reset());
    EXPECT_EQ(State(), MotionStates::Idle);
}

// The link drops during a jog, and the board that answers again refuses
// Stop for a long while. Asking it once a second let the axis jog on,
// unwatched, its key long released; now a refused stop is made good as
// everywhere else (each jog's stop, a reset), and the operator is told.
TEST_F(SilentBoardTest, ABoardThatAnswersAgainAndRefusesTheStopIsStoppedAnyway) {
    ConnectToIdle();
    ASSERT_TRUE(controller->Jog(1, JogDirection::Plus, 50));
    simulator->SetLinkLost(true);
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Disconnected; }));
    ASSERT_TRUE(Jogging(simulator->Snapshot()));
    simulator->WithMachine([](BoardMachine& m) { m.RefuseNext(CommandCode::Stop, BoardStatus::Refused, 1000000); });
    simulator->SetLinkLost(false);

    // Told only once the board is stopped, which a refused Stop alone never
    // made it.
    ASSERT_TRUE(Eventually([&] { return controller->LinkReturns() == 1u; }, 10000));
    EXPECT_TRUE(simulator->Snapshot().idle);
    EXPECT_EQ(State(), MotionStates::Disconnected);
    EXPECT_TRUE(controller->Reset());
    EXPECT_EQ(State(), MotionStates::Idle);
}

// The oxy-fuel torch-on and the initial height sensing keep the board busy
// (the preheat and pierce waits until released, a slow probe down to the
// plate): the controller is busy with them, refuses jog, pad jog, homing and
// a new origin, and returns to Idle only once the board reports the
// sequence done.
TEST_F(ControllerTest, ATorchOrHeightSequenceRefusesMovesUntilTheBoardIsDone) {
    struct Sequence {
        const char* name;
        std::function<bool()> start;
        std::function<void()> finish;  // lets the board end the sequence
    };
    const Sequence sequences[] = {
        {"oxy-fuel torch on",
         [this] {
             params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Oxycut));
             return controller->SetTorch(true);
         },
         [this] {
             for (uint32_t wait : {1u, 2u}) {
                 ASSERT_TRUE(simulator->WaitFor([&](const BoardMachine& m) { return m.Snapshot().arcWait == wait; },
                                                10000));
                 ASSERT_TRUE(controller->UpdateConfig(true));
             }
         }},
        {"height sensing",
         [this] {
             params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Vavere));
             // 50 mm down at a tenth of the probe's feed: half a minute.
             EXPECT_TRUE(controller->SetFeedOverride(10.0f));
             return controller->StartIHS();
         },
         [this] { simulator->WithMachine([](BoardMachine& m) { m.SetPlateSurface(1000.0f); }); }},
    };
    params->OxyPierceOutput.Set(OutputPin(5, true));
    params->OxyCuttingOutput.Set(OutputPin(6, true));
    ConnectToIdle();
    for (const Sequence& q : sequences) {
        SCOPED_TRACE(q.name);
        simulator->WithMachine([](BoardMachine& m) { m.SetPlateSurface(std::nullopt); });
        ASSERT_TRUE(controller->SetPosition(Position(10.0f, 10.0f, 50.0f, 0, 0, 0)));
        PollTurns();
        ASSERT_TRUE(q.start());
        ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return !m.Snapshot().idle; }, 10000));
        const float go[6] = {0.5f, 0, 0, 0, 0, 0};
        EXPECT_FALSE(controller->Jog(0, JogDirection::Plus, 50));
        EXPECT_FALSE(controller->JogAxes(1, go));
        EXPECT_FALSE(controller->Home({0, 1}));
        EXPECT_FALSE(controller->SetProgramOffset(Position(20.0f, 20.0f, 0, 0, 0, 0)));
        PollTurns(5);
        ASSERT_FALSE(simulator->Snapshot().idle);
        EXPECT_NE(State(), MotionStates::Idle);
        EXPECT_EQ(simulator->Snapshot().jogSpeed[0], 0.0);
        q.finish();
        EXPECT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return m.Snapshot().idle; }, 10000));
        EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 10000));
        EXPECT_TRUE(controller->SetTorch(false));
        EXPECT_TRUE(controller->SetFeedOverride(100.0f));
    }
}

// A held jog key, or the jog pad, stops at the table's edge whatever the
// board does: on a 340 mm table whose X soft limits the board was given
// (it stops there itself) and whose Y it knows nothing of. A jog started
// at the edge towards it is not sent at all.
TEST_F(ControllerTest, AJogStopsAtTheTableEdge) {
    struct Case {
        const char* name;
        Position from;
        int axis;
        bool positive;
        bool pad;
        float edge;
    };
    const Case cases[] = {
        {"X+ to the soft limit", Position(300, 100, 0, 0, 0, 0), 0, true, false, 340.0f},
        {"X- to the soft limit at 0", Position(40, 100, 0, 0, 0, 0), 0, false, false, 0.0f},
        {"Y+ to the table's edge, unknown to the board", Position(100, 300, 0, 0, 0, 0), 1, true, false, 340.0f},
        {"Y+ by the pad", Position(100, 300, 0, 0, 0, 0), 1, true, true, 340.0f},
    };
    params->TableSize.Set(Point{340.0f, 340.0f});
    params->SoftLimitsOn.Set(true);
    params->Axes[0].SoftMin.Set(0.0f);
    params->Axes[0].SoftMax.Set(340.0f);
    ConnectToIdle();
    const auto jog = [&](const Case& c) {
        if (!c.pad)
            return controller->Jog(c.axis, c.positive ? JogDirection::Plus : JogDirection::Minus, 100.0f);
        float factors[6] = {};
        factors[c.axis] = c.positive ? 1.0f : -1.0f;
        return controller->JogAxes(1u << c.axis, factors);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(controller->Reset());
        ASSERT_TRUE(controller->SetPosition(c.from));
        ASSERT_TRUE(Eventually([&] { return params->MachineCoordinate.Get()[c.axis] == c.from[c.axis]; }));
        ASSERT_TRUE(jog(c));
        const auto past = [&] {
            const float at = simulator->Snapshot().position[c.axis];
            return c.positive ? at > c.edge + 0.01f : at < c.edge - 0.01f;
        };
        // Stopped by the program, or else run past the edge within seconds.
        EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle || past(); }, 10000));
        EXPECT_FALSE(past()) << "at " << simulator->Snapshot().position[c.axis];
        EXPECT_TRUE(simulator->Snapshot().idle);
        {
            auto hold = controller->Lock();
            EXPECT_FALSE(MotionControllerTestAccess::AnyAxisJogging(*controller));
        }
        PollTurns();
        const size_t before = Records().size();
        const bool taken = jog(c);
        EXPECT_TRUE(c.pad || !taken);  // the pad's other axes may still move
        EXPECT_TRUE(OfCode(RecordsSince(before), CommandCode::JogOn).empty());
        for (const BoardRecord& r : OfCode(RecordsSince(before), CommandCode::JogAxes))
            EXPECT_EQ(PayloadAt<float>(r, 8 + 4 * static_cast<size_t>(c.axis)), 0.0f);
        EXPECT_TRUE(simulator->Snapshot().idle);
        (void)controller->JogOff(c.axis);
    }
}

// With the torch lit by hand, nothing that travels is taken: the torch would
// cut its way across the table.
TEST_F(ControllerTest, NoRapidOrManualCutWithTheTorchLitByHand) {
    ConnectToIdle();
    ASSERT_TRUE(controller->SetTorch(true));
    ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& b) { return b.Snapshot().torchOn; }, 5000));
    PollTurns();
    const size_t before = Records().size();
    EXPECT_FALSE(controller->RapidTo(Position(400, 30, 0, 0, 0, 0)));
    EXPECT_FALSE(controller->ManualCut(Position(400, 30, 0, 0, 0, 0)));
    EXPECT_TRUE(OfCode(RecordsSince(before), CommandCode::MoveTo).empty());
    EXPECT_EQ(State(), MotionStates::Idle);
    EXPECT_TRUE(controller->TorchLitByHand());

    ASSERT_TRUE(controller->SetTorch(false));
    ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& b) { return !b.Snapshot().torchOn; }, 5000));
    // The board may show the torch out before the send thread has the
    // answer (and the outputs' off behind it) in hand.
    ASSERT_TRUE(Eventually([&] { return !controller->TorchLitByHand(); }, 5000));
    EXPECT_TRUE(controller->RapidTo(Position(40, 30, 0, 0, 0, 0)));
}

// The torch put out by hand goes to the board behind what waits in the send
// queue: until the board has taken the off it may still burn, so it counts as
// lit and nothing that travels is taken.
TEST_F(ControllerTest, ATorchPutOutByHandCountsAsLitUntilTheBoardTookTheOff) {
    ConnectToIdle();
    ASSERT_TRUE(controller->SetTorch(true));
    ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& b) { return b.Snapshot().torchOn; }, 5000));
    // About one try each poll turn: the off is taken some turns later.
    simulator->WithMachine([](BoardMachine& m) { m.RefuseNext(CommandCode::Spindle, BoardStatus::Refused, 300); });
    ASSERT_TRUE(controller->SetTorch(false));
    PollTurns(2);
    EXPECT_TRUE(simulator->Snapshot().torchOn);
    EXPECT_TRUE(controller->TorchLitByHand());
    EXPECT_FALSE(controller->RapidTo(Position(40, 30, 0, 0, 0, 0)));

    ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& b) { return !b.Snapshot().torchOn; }, 60000));
    EXPECT_TRUE(Eventually([&] { return !controller->TorchLitByHand(); }, 5000));
    EXPECT_TRUE(controller->RapidTo(Position(40, 30, 0, 0, 0, 0)));
}

// A board that starts over puts its torch out: the torch lit by hand used
// to count on, and refused every rapid until the operator switched off a
// torch that was already out.
TEST_F(ControllerTest, ARestartEndsTheTorchLitByHand) {
    ConnectToIdle();
    simulator->WithMachine([](BoardMachine& m) { m.SetHomingTimeMs(20); });
    ASSERT_TRUE(controller->SetTorch(true));
    ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& b) { return b.Snapshot().torchOn; }, 5000));
    PollTurns();
    ASSERT_TRUE(controller->TorchLitByHand());
    simulator->PowerCycle();
    ASSERT_TRUE(Eventually([&] { return controller->BoardRestarts() == 1; }, 5000));
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 5000));
    EXPECT_FALSE(controller->TorchLitByHand());
    ASSERT_NO_FATAL_FAILURE(ReferenceAxes());
    EXPECT_TRUE(controller->RapidTo(Position(40, 30, 0, 0, 0, 0)));
}

// A jog speed beyond 100 % of the axis speed, from a key or the pad, reaches
// the board as the axis speed.
TEST_F(ControllerTest, AJogIsNeverFasterThanItsAxis) {
    ConnectToIdle();
    const float axisMmPerMin = params->Axes[0].Velocity.Get() * 60.0f;
    size_t before = Records().size();
    ASSERT_TRUE(controller->Jog(0, JogDirection::Plus, 1000.0f));
    const std::vector<BoardRecord> on = OfCode(RecordsSince(before), CommandCode::JogOn);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_LE(std::fabs(PayloadAt<float>(on[0], 8)), axisMmPerMin);
    ASSERT_TRUE(controller->JogOff(0));
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 5000));

    const float factors[6] = {10.0f, -10.0f, 0, 0, 0, 0};
    before = Records().size();
    ASSERT_TRUE(controller->JogAxes(3, factors));
    const std::vector<BoardRecord> pad = OfCode(RecordsSince(before), CommandCode::JogAxes);
    ASSERT_EQ(pad.size(), 1u);
    EXPECT_LE(std::fabs(PayloadAt<float>(pad[0], 8)), axisMmPerMin);
    EXPECT_LE(std::fabs(PayloadAt<float>(pad[0], 12)), axisMmPerMin);
    ASSERT_TRUE(controller->Stop());
}

}  // namespace
}  // namespace controller_test
