#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "motion/MotionController.h"
#include "motion/StatusParameters.h"
#include "motion/ZuInterface.h"

namespace controller_test {
namespace {

TEST_F(ControllerTest, PollCopiesTheBoardStatusWithFlagsClear) {
    ConnectToIdle();
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetInputs(0x9); });
    params->InputsState.modified = true;
    PollTurns();
    EXPECT_EQ(params->InputsState.Get(), 0x9u);
    EXPECT_FALSE(params->InputsState.modified);
    EXPECT_TRUE(params->IsIdle.Get());
    EXPECT_TRUE(controller->IsIdle());
    // Distance follows the position from its origin.
    params->DistanceOrigin.Set(Position{5, 0, 0, 0, 0, 0});
    PollTurns();
    EXPECT_EQ(params->Distance.Get().x, params->CurrentPosition.Get().x - 5.0f);
}

struct FaultCase {
    uint32_t fault;
    MotionStates state;
    StopPositionStates stopState;
    bool emergencyPositionSet;
};

TEST_F(ControllerTest, EachStopFaultLeadsToItsState) {
    const FaultCase cases[] = {
        {1, MotionStates::EmergencyStop, StopPositionStates::None, true},       // EStop
        {2, MotionStates::EmergencyStop, StopPositionStates::None, true},       // Limit
        {3, MotionStates::Idle, StopPositionStates::None, false},               // SoftLimit
        {4, MotionStates::EmergencyStop, StopPositionStates::Colission, true},  // Collision
        {5, MotionStates::Idle, StopPositionStates::ArcLost, false},            // ArcLost: reset
        {6, MotionStates::EmergencyStop, StopPositionStates::None, true},       // TouchFault
        {7, MotionStates::EmergencyStop, StopPositionStates::None, true},       // ServoError
        {42, MotionStates::EmergencyStop, StopPositionStates::None, true},      // unknown
    };
    ConnectToIdle();
    const Position lastStop{-2, -2, 0, 0, 0, 0};
    for (const FaultCase& c : cases) {
        for (const bool inRun : {false, true}) {
            SCOPED_TRACE(std::to_string(c.fault) + (inRun ? " in a run" : " at rest"));
            // From Idle with a clean board.
            simulator->WithMachine([](boardsim::BoardMachine& m) { m.InjectStopFault(0, 0); });
            ASSERT_TRUE(controller->Reset());
            ASSERT_EQ(State(), MotionStates::Idle);
            PollTurns();
            {
                auto hold = controller->Lock();
                if (inRun) {
                    // A run of the program, the board busy with it when the fault comes.
                    ASSERT_TRUE(MotionControllerTestAccess::EnterExecute(*controller, true));
                    ASSERT_TRUE(controller->Link()->MoveTo(-1, Position{500, 0, 0, 0, 0, 0}, 600, false, true));
                }
                params->StopPosition.SetValue(lastStop, false);
                params->StopPositionState.SetValue(static_cast<uint32_t>(StopPositionStates::UserStop), false);
                params->EmergencyStopPosition.SetValue(Position{-1, -1, -1, -1, -1, -1}, false);
            }
            if (inRun) {
                ASSERT_TRUE(simulator->WaitFor([](const boardsim::BoardMachine& m) { return !m.Snapshot().idle; },
                                               10000));
            }

            const size_t before = Records().size();
            simulator->WithMachine([&c](boardsim::BoardMachine& m) { m.InjectStopFault(c.fault, 1); });
            if (c.fault == 5) {
                // The reset clears it on the board; wait for the reset to have run.
                ASSERT_TRUE(Eventually([&] {
                    return !OfCode(RecordsSince(before), CommandCode::Reset).empty() && params->StopFault.Get() == 0u;
                }));
            } else {
                ASSERT_TRUE(Eventually([&] { return params->StopFault.Get() == c.fault; }));
            }
            PollTurns();
            EXPECT_EQ(State(), c.state);
            // Only a run's fault moves the point to resume from and says why.
            EXPECT_EQ(params->StopPositionState.Get(),
                      static_cast<uint32_t>(inRun ? c.stopState : StopPositionStates::UserStop));
            EXPECT_EQ(params->StopPosition.Get().x == lastStop.x, !inRun);
            EXPECT_EQ(params->EmergencyStopPosition.Get().x != -1.0f, c.emergencyPositionSet);
        }
    }
}

TEST_F(ControllerTest, AFaultTheBoardKeepsReportingIsHandledOnce) {
    ConnectToIdle();
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.InjectStopFault(1, 0); });
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::EmergencyStop; }));
    const size_t before = Records().size();
    params->EmergencyStopPosition.SetValue(Position{-1, 0, 0, 0, 0, 0}, false);
    PollTurns(5);
    EXPECT_EQ(params->EmergencyStopPosition.Get().x, -1.0f);
    EXPECT_EQ(OfCode(RecordsSince(before), CommandCode::SetOutputs).size(), 0u);

    // Straight to another fault: new, handled again.
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.InjectStopFault(2, 3); });
    ASSERT_TRUE(Eventually([&] { return params->StopFault.Get() == 2u; }));
    PollTurns();
    EXPECT_NE(params->EmergencyStopPosition.Get().x, -1.0f);
    EXPECT_EQ(params->StopFaultSubCode.Get(), 3u);
}

// No run was under way: the last run's point to resume from stays.
TEST_F(ControllerTest, AFaultBeforeAnyConnectChangesNeitherStateNorStopPoint) {
    PollTurns();  // the poll clears StopFault before its first turn
    params->StopFault.SetValue(1u, false);
    params->StopPositionState.SetValue(1u, false);
    PollTurns();
    EXPECT_EQ(State(), MotionStates::Init);
    EXPECT_EQ(params->StopPositionState.Get(), 1u);
}

TEST_F(SilentBoardTest, LostLinkEndsDisconnectedWithCommErrorAndNothingQueued) {
    ConnectToIdle();
    ZuInterface& link = *controller->Link();
    // Commands the board will not take stay queued until the link goes.
    simulator->WithMachine([](boardsim::BoardMachine& m) {
        m.RefuseNext(CommandCode::MoveTo, boardsim::BoardStatus::Refused, 1000000);
    });
    {
        auto hold = controller->Lock();
        ASSERT_TRUE(MotionControllerTestAccess::EnterExecute(*controller, true));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(link.MoveTo(10, Position{1, 0, 0, 0, 0, 0}, 1000, true, true));
    }
    params->OutputsState.SetValue(0x4u, false);
    simulator->SetLinkLost(true);
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Disconnected; }));
    PollTurns();
    EXPECT_EQ(params->StopFault.Get(), 8u);
    EXPECT_EQ(params->OutputsState.Get(), 0u);
    EXPECT_TRUE(link.IsQueueEmpty());
    EXPECT_EQ(params->StopPositionState.Get(), 0u);
    EXPECT_EQ(params->HomingDoneCount.Get(), 0xFFFFFFFFu);
    EXPECT_EQ(params->HomeMultipleDoneCount.Get(), 0xFFFFFFFFu);
    EXPECT_FALSE(controller->IsConnected());
    EXPECT_FALSE(controller->IsIdle());

    simulator->SetLinkLost(false);
    ConnectToIdle();
    EXPECT_EQ(params->StopFault.Get(), 0u);
}

// A connect settles what the connection it replaces left unanswered (the
// board is reset, stopped and configured anew on the new one): the poll,
// which had not looked yet, does not take the new connection for lost. A
// silence of the open connection still is taken so.
TEST_F(ControllerTest, OnlyASilenceOfTheOpenConnectionTakesTheLinkForLost) {
    struct Case {
        const char* name;
        bool connectAfter;
        bool lost;
    };
    const Case cases[] = {
        {"status unanswered, then a connect", true, false},
        {"status unanswered", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectToIdle();
        ZuInterface& link = *controller->Link();
        const uint32_t returns = controller->LinkReturns();
        {
            // Between two turns of the poll, as the send thread's read.
            auto hold = controller->Lock();
            simulator->LoseAnswersTo(CommandCode::GetStatus, 1);
            EXPECT_FALSE(link.GetStatus());
            if (c.connectAfter) {
                ASSERT_TRUE(controller->Connect());
            }
        }
        PollTurns();
        if (c.lost) {
            EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Disconnected; }));
            EXPECT_EQ(params->StopFault.Get(), static_cast<uint32_t>(StopFaults::sfCommError));
        } else {
            EXPECT_EQ(State(), MotionStates::Idle);
            EXPECT_EQ(params->StopFault.Get(), 0u);
            EXPECT_EQ(controller->LinkReturns(), returns);
        }
    }
}

// Knob 0 moves the THC set-point voltage, knob 1 the feed-rate override.
TEST_F(ControllerTest, EncoderKnobArithmetic) {
    struct KnobCase {
        int knob;
        float start;
        int32_t delta;
        float scale;
        float expected;
    };
    const KnobCase cases[] = {
        {0, 248, 5, 1, 250}, {0, 3, -10, 1, 0},  {0, 100, 4, 0.5f, 102}, {1, 118, 5, 1, 120},
        {1, 15, -20, 1, 10}, {1, 15, -10, 1, 10}, {1, 100, 3, 0.5f, 101},
    };
    for (const KnobCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "knob " << c.knob << " from " << c.start << " by " << c.delta);
        auto hold = controller->Lock();
        params->Encoder0Scale.Set(c.scale);
        params->Encoder1Scale.Set(c.scale);
        params->SetPointVoltage.Set(c.start);
        params->FeedRateOverride.Set(static_cast<uint32_t>(c.start));
        params->FeedRateOverride.modified = false;
        MotionControllerTestAccess::EncoderKnobs(*controller, c.knob, c.delta);
        if (c.knob == 0) {
            EXPECT_EQ(params->SetPointVoltage.Get(), c.expected);
        } else {
            EXPECT_EQ(params->FeedRateOverride.Get(), static_cast<uint32_t>(c.expected));
            EXPECT_TRUE(params->FeedRateOverride.modified);
        }
    }
}

TEST_F(ControllerTest, KnobTurnsCountFromTheBoardsFirstReadingOnly) {
    params->SetPointVoltage.Set(160.0f);
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetEncoders(1000, 0xFFFFFFFFu); });
    ConnectToIdle();
    PollTurns();
    EXPECT_EQ(params->SetPointVoltage.Get(), 160.0f);  // where the knob stands is no turn

    // A settings load writes the counts: no turn either.
    params->Encoder0.Set(5000u);
    params->Encoder1.Set(7u);
    PollTurns();
    EXPECT_EQ(params->SetPointVoltage.Get(), 160.0f);
    EXPECT_EQ(params->FeedRateOverride.Get(), 50u);

    // A real turn, and a count that wraps: one step up.
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetEncoders(1004, 0); });
    PollTurns();
    EXPECT_EQ(params->SetPointVoltage.Get(), 164.0f);
    EXPECT_EQ(params->FeedRateOverride.Get(), 51u);
}

// A program whose processed cut path holds two part profiles.
GcDOM TwoSquares() {
    GcInterpreter interpreter;
    GcDOM document;
    const char* text =
        "G21 G90\nG00 X0 Y0\nM3\nG01 X10 Y0\nG01 X10 Y10\nG01 X0 Y10\nG01 X0 Y0\nM5\n"
        "G00 X20 Y0\nM3\nG01 X30 Y0\nG01 X30 Y10\nG01 X20 Y10\nG01 X20 Y0\nM5\nM30\n";
    EXPECT_EQ(interpreter.LoadText(text, document), kGcProgramEnd);
    return document;
}

TEST_F(ControllerTest, EndOfAProfileDisablesItAndCallsTheLineListeners) {
    std::atomic<int> calls{0};
    controller->AddLineListener([&calls](int32_t value) {
        EXPECT_EQ(value, 0);
        calls.fetch_add(1);
    });
    int profileId = 0;
    {
        auto hold = controller->Lock();
        ASSERT_TRUE(controller->Program().SetDocument(TwoSquares()));
        // On the processed cut path a segment's line is its part's profile id.
        for (const auto& segment : controller->Program().processed.cutPath) {
            if (segment->kind == SegmentKind::LinearMove) {
                profileId = segment->line;
                break;
            }
        }
        ASSERT_GT(profileId, 0);
    }
    ConnectToIdle();  // the first status read only remembers the line
    PollTurns();
    EXPECT_EQ(calls.load(), 0);

    ZuInterface& link = *controller->Link();
    // The board carries out a command of the profile, then its torch-off step.
    ASSERT_TRUE(link.MoveTo(profileId * 10, Position{1, 0, 0, 0, 0, 0}, 6000, true, false));
    ASSERT_TRUE(
        Eventually([&] { return params->CurrentLineNumber.Get() == static_cast<uint32_t>(profileId * 10); }));
    PollTurns();
    EXPECT_EQ(calls.load(), 0);
    ASSERT_TRUE(link.MoveTo(profileId * 10 + 1, Position{2, 0, 0, 0, 0, 0}, 6000, true, false));
    ASSERT_TRUE(Eventually([&] { return calls.load() == 1; }));
    std::map<int, bool> flags;
    {
        auto hold = controller->Lock();
        controller->Program().ProfileFlags(flags);
    }
    EXPECT_FALSE(flags.at(profileId));
    for (const auto& [id, enabled] : flags) {
        EXPECT_TRUE(enabled || id == profileId) << id;
    }
}

// A board switched off and on forgets its position and references: the
// controller notices by the homing counters starting over, whether the
// operator connects again after the link was lost or the board came back
// before the poll noticed it was gone. A link lost and back alone, with the
// board still on, is no restart.
TEST_F(SilentBoardTest, ABoardThatStartedOverIsNoticedByItsHomingCounters) {
    struct Case {
        const char* name;
        bool powerCycle;
        bool linkLost;
        uint32_t restarts;
    };
    constexpr Case kCases[] = {
        {"switched off and on, then connected again", true, true, 1},
        {"switched off and on between two polls", true, false, 1},
        {"link lost and back, board on", false, true, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ConnectToIdle();
        simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(20); });
        const uint32_t before = controller->BoardRestarts();
        const uint32_t homed = simulator->Snapshot().homingDoneCount;
        ASSERT_TRUE(controller->Home({2, 0, 1}));
        ASSERT_TRUE(Eventually([&] { return params->HomingDoneCount.Get() == homed + 3; }));
        PollTurns();
        EXPECT_EQ(controller->BoardRestarts(), before);

        if (c.linkLost) {
            simulator->SetLinkLost(true);
            ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Disconnected; }));
        }
        if (c.powerCycle)
            simulator->PowerCycle();
        if (c.linkLost) {
            simulator->SetLinkLost(false);
            ConnectToIdle();
        }
        PollTurns();
        EXPECT_EQ(controller->BoardRestarts(), before + c.restarts);
        // Referencing again counts up from where the board stands: no restart.
        const uint32_t now = simulator->Snapshot().homingDoneCount;
        ASSERT_TRUE(controller->Home({2}));
        ASSERT_TRUE(Eventually([&] { return params->HomingDoneCount.Get() == now + 1; }));
        PollTurns();
        EXPECT_EQ(controller->BoardRestarts(), before + c.restarts);
    }
}

// The command codes that set the board up, without the status reads the
// poll makes meanwhile.
std::vector<CommandCode> SetUpCommands(const std::vector<BoardRecord>& records) {
    std::vector<CommandCode> codes;
    for (const BoardRecord& r : records) {
        if (r.code != CommandCode::GetStatus && r.code != CommandCode::GetParameters)
            codes.push_back(r.code);
    }
    return codes;
}

// What the board holds of every parameter the program sends at connect,
// leaving out those the board reports itself (their values follow the
// board) and the restart mark's (new at every configuration).
std::map<int32_t, std::optional<std::vector<uint8_t>>> BoardConfiguration(const MachineParameters& params,
                                                                          BoardSimulator& simulator) {
    std::map<int32_t, std::optional<std::vector<uint8_t>>> held;
    for (const ParameterBase* p : params.ParameterList()) {
        if (p->scope == ApplicationScope || !p->IsPersistent() || p == &params.Free26 ||
            std::find(kStatusParameterIds.begin(), kStatusParameterIds.end(), p->id) != kStatusParameterIds.end())
            continue;
        held[p->id] = simulator.WithMachine(
            [&](const boardsim::BoardMachine& m) { return m.Parameter(static_cast<uint32_t>(p->id)); });
    }
    return held;
}

// A board switched off and on between two polls runs on its own defaults:
// it is given the program's configuration again, as at connect, before the
// operator can reference it. Should it not take it, the controller stands
// as after a failed connect.
TEST_F(ControllerTest, ABoardThatStartedOverGetsTheConfigurationOfTheConnectAgain) {
    for (const bool refused : {false, true}) {  // the refusal lasts: last
        SCOPED_TRACE(refused ? "board refuses the configuration" : "board takes it");
        const size_t atConnect = Records().size();
        ConnectToIdle();
        const auto connectCommands = SetUpCommands(RecordsSince(atConnect));
        ASSERT_FALSE(connectCommands.empty());
        ASSERT_EQ(connectCommands.front(), CommandCode::Reset);
        const auto configuration = BoardConfiguration(*params, *simulator);
        ASSERT_FALSE(configuration.empty());
        const uint32_t restarts = controller->BoardRestarts();
        const uint32_t homed = simulator->Snapshot().homingDoneCount;
        ASSERT_TRUE(controller->Home({2}));
        ASSERT_TRUE(Eventually([&] { return params->HomingDoneCount.Get() == homed + 1; }));
        PollTurns();

        if (refused) {
            simulator->WithMachine([](boardsim::BoardMachine& m) {
                m.RefuseNext(CommandCode::SetParameters, boardsim::BoardStatus::Refused, 1000000);
            });
        }
        const size_t atRestart = Records().size();
        simulator->PowerCycle();
        ASSERT_TRUE(Eventually([&] { return controller->BoardRestarts() == restarts + 1; }));
        PollTurns();
        if (!refused) {
            EXPECT_EQ(SetUpCommands(RecordsSince(atRestart)), connectCommands);
            EXPECT_EQ(BoardConfiguration(*params, *simulator), configuration);
            EXPECT_EQ(State(), MotionStates::Idle);
            continue;
        }
        EXPECT_EQ(State(), MotionStates::Disconnected);
        EXPECT_EQ(params->StopFault.Get(), static_cast<uint32_t>(StopFaults::sfCommError));
        const size_t afterRefusal = Records().size();
        EXPECT_FALSE(controller->Home({2}));
        EXPECT_FALSE(controller->Jog(0, JogDirection::Plus, 20));
        for (const BoardRecord& r : RecordsSince(afterRefusal)) {
            EXPECT_NE(r.code, CommandCode::Home);
            EXPECT_NE(r.code, CommandCode::JogOn);
        }
    }
}

}  // namespace
}  // namespace controller_test
