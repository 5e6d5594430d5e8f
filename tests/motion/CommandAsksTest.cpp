// The window's resets, homings and go-to-origins, asked without waiting and
// done by the poll thread: each reports whether the board took it, a refused
// one changes nothing, and a stop asked meanwhile ends what was still to do.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "ControllerFixture.h"

namespace controller_test {
namespace {

using boardsim::BoardMachine;
using boardsim::BoardStatus;
using Outcome = MotionController::AskOutcome;

TEST_F(ControllerTest, AskedResetsAndHomingsReportWhatTheBoardDid) {
    struct Case {
        const char* name;
        std::optional<CommandCode> refused;  // the board refuses this command
        std::function<uint32_t(MotionController&)> ask;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"reset", std::nullopt, [](MotionController& c) { return c.AskReset(); }, Outcome::Done},
        {"reset refused", CommandCode::Reset, [](MotionController& c) { return c.AskReset(); }, Outcome::Refused},
        {"homing", std::nullopt, [](MotionController& c) { return c.AskHome({0}); }, Outcome::Done},
        {"homing refused", CommandCode::Home, [](MotionController& c) { return c.AskHome({0}); }, Outcome::Refused},
    };
    ConnectToIdle();
    simulator->WithMachine([](BoardMachine& m) { m.SetHomingTimeMs(5); });
    ReferenceAxes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused)
            simulator->WithMachine([&](BoardMachine& m) { m.RefuseNext(*c.refused, BoardStatus::Refused, 1); });
        const uint32_t ticket = c.ask(*controller);
        ASSERT_NE(ticket, 0u);
        std::optional<Outcome> outcome;
        ASSERT_TRUE(Eventually([&] { return (outcome = controller->TakeAskOutcome(ticket)).has_value(); }));
        EXPECT_EQ(*outcome, c.outcome);
        EXPECT_FALSE(controller->TakeAskOutcome(ticket).has_value()) << "an outcome taken twice";
        if (c.refused) {
            // The refusal changed nothing: the references stand.
            EXPECT_TRUE(controller->IsAxisReferenced(0));
        }
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle && simulator->Snapshot().idle; }));
        ASSERT_TRUE(Eventually([&] { return controller->IsAxisReferenced(0); }));
    }
}

// The go-to-origin rises first and waits for the rise to end; a stop asked
// meanwhile stops the rise and the rapid to the origin never goes out.
TEST_F(ControllerTest, AStopDuringAGoToOriginEndsItWithNoFurtherMove) {
    ConnectToIdle();
    params->SafeZ.Set(50.0f);
    ASSERT_TRUE(controller->SetPosition(Position(300, 200, 0, 0, 0, 0)));
    PollTurns();
    simulator->SetTimeScale(0);  // the rise never ends by itself
    const size_t before = Records().size();
    const uint32_t ticket = controller->AskGoToOrigin();
    ASSERT_NE(ticket, 0u);
    ASSERT_TRUE(Eventually([&] { return !OfCode(RecordsSince(before), CommandCode::MoveTo).empty(); }));
    ASSERT_TRUE(controller->AskStop());
    ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
    simulator->SetTimeScale(1);
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle && simulator->Snapshot().idle; }));
    PollTurns(5);
    EXPECT_EQ(controller->TakeAskOutcome(ticket), std::optional<Outcome>(Outcome::Dropped));
    const std::vector<BoardRecord> since = RecordsSince(before);
    ASSERT_EQ(OfCode(since, CommandCode::Stop).size(), 1u);
    EXPECT_EQ(OfCode(since, CommandCode::MoveTo).size(), 1u) << "a move went out after the stop";
    EXPECT_GT(simulator->Snapshot().position.x, 250.0f) << "the tool went towards the origin";
}

// Undisturbed, it rises to the safe height and then goes to the origin there.
TEST_F(ControllerTest, AGoToOriginRisesThenGoesToTheOrigin) {
    ConnectToIdle();
    params->SafeZ.Set(20.0f);
    ASSERT_TRUE(controller->SetPosition(Position(100, 50, 0, 0, 0, 0)));
    PollTurns();
    const uint32_t ticket = controller->AskGoToOrigin();
    ASSERT_NE(ticket, 0u);
    std::optional<Outcome> outcome;
    ASSERT_TRUE(Eventually([&] { return (outcome = controller->TakeAskOutcome(ticket)).has_value(); }));
    EXPECT_EQ(*outcome, Outcome::Done);
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle && simulator->Snapshot().idle; }));
    const Position at = simulator->Snapshot().position;
    EXPECT_NEAR(at.x, 0.0f, 0.01f);
    EXPECT_NEAR(at.y, 0.0f, 0.01f);
    EXPECT_NEAR(at.z, 20.0f, 0.01f);
}

}  // namespace
}  // namespace controller_test
