#include <gtest/gtest.h>

#include "ControllerFixture.h"
#include "motion/MotionController.h"
#include "motion/ZuInterface.h"

namespace controller_test {
namespace {

TEST_F(ControllerTest, HomeReferencesTheAxesInTheGivenOrderThenReturnsToIdle) {
    ConnectToIdle();
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(20); });
    params->IsIdle.SetValue(true, false);
    {
        auto hold = controller->Lock();  // look before the poll does
        const size_t before = Records().size();
        ASSERT_TRUE(controller->Home({2, 0, 1}));
        EXPECT_EQ(State(), MotionStates::Home);
        EXPECT_FALSE(params->IsIdle.Get());
        const auto homes = OfCode(RecordsSince(before), CommandCode::Home);
        ASSERT_EQ(homes.size(), 1u);
        EXPECT_EQ(PayloadAt<int32_t>(homes[0], 0), -1);
        EXPECT_EQ(PayloadAt<int32_t>(homes[0], 4), 3);
        EXPECT_EQ(PayloadAt<int32_t>(homes[0], 8), 2);
        EXPECT_EQ(PayloadAt<int32_t>(homes[0], 12), 0);
        EXPECT_EQ(PayloadAt<int32_t>(homes[0], 16), 1);
    }
    // The whole order done, the board idle, ends the Home state.
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
}

TEST_F(ControllerTest, HomeReportsEveryFailure) {
    ConnectToIdle();
    struct Case {
        const char* name;
        std::vector<int32_t> axes;
    };
    const Case refused[] = {{"empty", {}}, {"seven axes", {0, 1, 2, 3, 4, 5, 0}}, {"no such axis", {0, 6}}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const size_t before = Records().size();
        EXPECT_FALSE(controller->Home(c.axes));
        EXPECT_EQ(State(), MotionStates::Idle);
        EXPECT_TRUE(OfCode(RecordsSince(before), CommandCode::Home).empty());
    }
    // The board refuses: false, back in Idle.
    simulator->WithMachine([](boardsim::BoardMachine& m) {
        m.RefuseNext(CommandCode::Home, boardsim::BoardStatus::Refused, 1);
    });
    EXPECT_FALSE(controller->Home({0}));
    EXPECT_EQ(State(), MotionStates::Idle);
}

TEST_F(ControllerTest, JogStartsReversesAndStops) {
    ConnectToIdle();
    // Room to jog either way: no jog starts towards a table edge it stands at.
    ASSERT_TRUE(controller->SetPosition(Position(500, 500, 0, 0, 0, 0)));
    PollTurns();
    params->Axes[0].Velocity.Set(60.0f);
    struct Step {
        const char* name;
        std::function<bool(MotionController&)> order;
        std::vector<CommandCode> sent;
        float speed;         // of the JogOn sent
        uint32_t direction;  // of the JogOn sent: 0 plus, 1 minus
        std::optional<JogDirection> after;  // the axis's jog direction afterwards
    };
    const Step steps[] = {
        {"plus at 50 %",
         [](MotionController& c) { return c.Jog(0, JogDirection::Plus, 50); },
         {CommandCode::JogOn},
         1800,
         0,
         JogDirection::Plus},
        {"the same again", [](MotionController& c) { return c.Jog(0, JogDirection::Plus, 50); }, {}, 0, 0,
         JogDirection::Plus},
        {"minus at the axis's own speed",
         [](MotionController& c) { return c.Jog(0, JogDirection::Minus, 0); },
         {CommandCode::JogOff, CommandCode::JogOn},
         1800,
         1,
         JogDirection::Minus},
        {"off", [](MotionController& c) { return c.JogOff(0); }, {CommandCode::JogOff}, 0, 0, std::nullopt},
        // Sent again: the record may be wrong when a start's confirmation was lost.
        {"off again", [](MotionController& c) { return c.JogOff(0); }, {CommandCode::JogOff}, 0, 0, std::nullopt},
    };
    auto hold = controller->Lock();  // no poll turn ends the jog between two orders
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const size_t before = Records().size();
        ASSERT_TRUE(step.order(*controller));
        std::vector<CommandCode> sent;
        float speed = 0;
        uint32_t direction = 0;
        for (const BoardRecord& r : RecordsSince(before)) {
            if (r.code != CommandCode::JogOn && r.code != CommandCode::JogOff)
                continue;
            sent.push_back(r.code);
            if (r.code == CommandCode::JogOn) {
                EXPECT_EQ(PayloadAt<int32_t>(r, 0), -1);
                EXPECT_EQ(PayloadAt<int32_t>(r, 4), 0);
                speed = PayloadAt<float>(r, 8);
                direction = PayloadAt<uint32_t>(r, 12);
            }
        }
        EXPECT_EQ(sent, step.sent);
        if (!step.sent.empty() && step.sent.back() == CommandCode::JogOn) {
            EXPECT_EQ(speed, step.speed);
            EXPECT_EQ(direction, step.direction);
        }
        EXPECT_EQ(MotionControllerTestAccess::AxisJogDirection(*controller, 0), step.after);
        EXPECT_EQ(State(), MotionStates::Jog);
    }
    // No axis jogs: the Jog state ends once the board has become idle.
    hold.unlock();
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
}

TEST_F(ControllerTest, AReversalWhoseJogFailsLeavesTheAxisAtRest) {
    ConnectToIdle();
    // Room to jog either way: no jog starts towards a table edge it stands at.
    ASSERT_TRUE(controller->SetPosition(Position(500, 500, 0, 0, 0, 0)));
    PollTurns();
    ASSERT_TRUE(controller->Jog(1, JogDirection::Plus, 20));
    simulator->WithMachine([](boardsim::BoardMachine& m) {
        m.RefuseNext(CommandCode::JogOn, boardsim::BoardStatus::Refused, 1);
    });
    auto hold = controller->Lock();
    EXPECT_FALSE(controller->Jog(1, JogDirection::Minus, 20));
    // The board refused the start: nothing of it is recorded. (A start only
    // unconfirmed is recorded all the same: it may have reached the board.)
    EXPECT_EQ(MotionControllerTestAccess::AxisJogDirection(*controller, 1), std::nullopt);
    EXPECT_EQ(simulator->Snapshot().jogSpeed[1], 0.0);
    // Asking for plus again starts it, instead of sending nothing.
    const size_t before = Records().size();
    EXPECT_TRUE(controller->Jog(1, JogDirection::Plus, 20));
    EXPECT_EQ(OfCode(RecordsSince(before), CommandCode::JogOn).size(), 1u);
}

// A jog's stop that the board refuses does not leave the axis running: the
// machine is stopped whole instead, on a key's release as on a reversal, the
// stop asked again while the board refuses it. A board that takes no stop
// at all is a fault: the controller claims neither Jog nor Idle, and the
// axis is stopped by the other means (every jog's stop, the board's reset).
TEST_F(ControllerTest, AJogOffTheBoardRefusesStopsTheMachineInstead) {
    struct Case {
        const char* name;
        std::function<bool(MotionController&)> order;
        int stopsRefused;
        double speedAfter;  // of axis 1 on the board, mm/s
        bool stopTaken;
    };
    const Case cases[] = {
        {"released", [](MotionController& c) { return c.JogOff(1); }, 0, 0.0, true},
        {"reversed", [](MotionController& c) { return c.Jog(1, JogDirection::Minus, 20); }, 0, -12.0, true},
        {"released, the stop refused twice", [](MotionController& c) { return c.JogOff(1); }, 2, 0.0, true},
        {"reversed, the stop refused twice", [](MotionController& c) { return c.Jog(1, JogDirection::Minus, 20); }, 2, -12.0, true},
        // Last: the board refuses every stop from here on.
        {"released, no stop taken", [](MotionController& c) { return c.JogOff(1); }, 1000, 0.0, false},
    };
    ConnectToIdle();
    params->Axes[1].Velocity.Set(60.0f);
    // Room to jog either way: no jog starts towards a table edge it stands at.
    ASSERT_TRUE(controller->SetPosition(Position(500, 500, 0, 0, 0, 0)));
    PollTurns();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(controller->Jog(1, JogDirection::Plus, 20));
        simulator->WithMachine([&](boardsim::BoardMachine& m) {
            m.RefuseNext(CommandCode::JogOff, boardsim::BoardStatus::Refused, 1);
            m.RefuseNext(CommandCode::Stop, boardsim::BoardStatus::Refused, c.stopsRefused);
        });
        EXPECT_EQ(c.order(*controller), c.stopTaken);
        EXPECT_NEAR(simulator->Snapshot().jogSpeed[1], c.speedAfter, 1e-3) << "the refused stop left the axis as it was";
        if (!c.stopTaken) {
            EXPECT_EQ(State(), MotionStates::EmergencyStop);
        }
        ASSERT_TRUE(controller->Reset());
    }
}

// A jog start the board refuses moves nothing: the controller records no
// direction for it and does not stay in Jog over a board at rest; a jog the
// board already ran goes on being the controller's jog.
TEST_F(ControllerTest, AJogStartTheBoardRefusesLeavesNoJogBehind) {
    const float pad[6] = {0.5f, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        bool otherAxisJogs;  // axis 1 jogs before the refused start
        CommandCode refused;
        std::function<bool(MotionController&)> start;  // of axis 0
    };
    const Case cases[] = {
        {"key, board at rest", false, CommandCode::JogOn, [](MotionController& c) { return c.Jog(0, JogDirection::Plus, 20); }},
        {"pad, board at rest", false, CommandCode::JogAxes, [&](MotionController& c) { return c.JogAxes(1, pad); }},
        {"key, another axis jogging", true, CommandCode::JogOn, [](MotionController& c) { return c.Jog(0, JogDirection::Plus, 20); }},
    };
    ConnectToIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherAxisJogs) {
            ASSERT_TRUE(controller->Jog(1, JogDirection::Plus, 20));
        }
        simulator->WithMachine([&](boardsim::BoardMachine& m) { m.RefuseNext(c.refused, boardsim::BoardStatus::Refused, 1); });
        EXPECT_FALSE(c.start(*controller));
        EXPECT_EQ(simulator->Snapshot().jogSpeed[0], 0.0);
        {
            auto hold = controller->Lock();
            EXPECT_EQ(MotionControllerTestAccess::AxisJogDirection(*controller, 0), std::nullopt);
            EXPECT_EQ(MotionControllerTestAccess::AxisJogDirection(*controller, 1),
                      c.otherAxisJogs ? std::optional(JogDirection::Plus) : std::nullopt);
        }
        EXPECT_EQ(State(), c.otherAxisJogs ? MotionStates::Jog : MotionStates::Idle);
        if (c.otherAxisJogs) {
            ASSERT_TRUE(controller->JogOff(1));
            EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
        }
    }
}

TEST_F(SilentBoardTest, ResetChoosesIdleOrTheEmergencyStateByTheBoardsFault) {
    ConnectToIdle();
    params->StopFaultSubCode.SetValue(9u, false);
    ASSERT_TRUE(controller->Reset());
    EXPECT_EQ(State(), MotionStates::Idle);
    EXPECT_EQ(params->StopFault.Get(), 0u);
    EXPECT_EQ(params->StopFaultSubCode.Get(), 0u);

    // A board that does not answer: false, state kept (the poll, which would
    // notice the lost link, waits for the lock).
    auto hold = controller->Lock();
    simulator->SetLinkLost(true);
    EXPECT_FALSE(MotionControllerTestAccess::DoReset(*controller));
    EXPECT_EQ(State(), MotionStates::Idle);
    simulator->SetLinkLost(false);
}

TEST_F(ControllerTest, SetPositionSendsTheSixValues) {
    EXPECT_FALSE(controller->SetPosition(Position{}));  // Init refuses it
    ConnectToIdle();
    const size_t before = Records().size();
    EXPECT_TRUE(controller->SetPosition(Position{1, 2, 3, 4, 5, 6}));
    const auto sent = OfCode(RecordsSince(before), CommandCode::Setposition);
    ASSERT_EQ(sent.size(), 1u);
    for (int axis = 0; axis < 6; ++axis) {
        EXPECT_EQ(PayloadAt<float>(sent[0], 4 * static_cast<size_t>(axis)), static_cast<float>(axis + 1));
    }
}

}  // namespace
}  // namespace controller_test
