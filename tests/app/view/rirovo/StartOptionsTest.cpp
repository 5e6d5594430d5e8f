/*
 * Checks how a cut is started again after a stop. The stop state selects the options on offer and,
 * together with Ctrl, what the start key does; StartFrom then turns the chosen option into a cycle
 * start. The commands end up in the presenter's call log, so the expected lists check their order
 * as well as their presence.
 */
#include "app/view/rirovo/StartOptions.h"

#include <gtest/gtest.h>

#include "FakeActions.h"
#include "FakePresenter.h"

namespace screen_test {
namespace {

using O = StartOption;

TEST(StartOptions, OfferedPerStopState) {
    struct Case {
        const char* name;
        int32_t stopState;
        bool partsLeft;
        std::vector<StartOption> options;
    };
    // The order counts, as the vectors are compared element by element: states 2 and 3 put the arc
    // loss position first and the last stop at the end.
    const Case cases[] = {
        {"nothing stopped", 0, true, {}},
        {"user stop", 1, true, {O::LastStopPos, O::ProgramStartPos, O::ClosestPoint}},
        {"arc lost", 2, true, {O::ArcLossPos, O::ProgramStartPos, O::ClosestPoint, O::LastStopPos}},
        {"collision", 3, true, {O::ArcLossPos, O::ProgramStartPos, O::ClosestPoint, O::LastStopPos}},
        {"unknown state", 9, true, {}},
        {"no part left", 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartOptionsFor(c.stopState, c.partsLeft), c.options);
    }
}

TEST(StartOptions, KeyStartPerStopStateAndCtrl) {
    struct Case {
        int32_t stopState;
        bool ctrl;
        StartOption option;
        bool reset;
    };
    // In states 0 and 1 Ctrl gives a program start with the parts reset, but in state 2 it changes
    // nothing. State 3 starts at the program's beginning here, although its list of options has
    // the arc loss position first.
    const Case cases[] = {
        {1, false, O::LastStopPos, false},     {1, true, O::ProgramStartPos, true},
        {2, false, O::ArcLossPos, false},      {2, true, O::ArcLossPos, false},
        {0, false, O::ProgramStartPos, false}, {0, true, O::ProgramStartPos, true},
        {3, false, O::ProgramStartPos, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.stopState << " ctrl " << c.ctrl);
        const KeyStart start = KeyStartFor(c.stopState, c.ctrl);
        EXPECT_EQ(start.option, c.option);
        EXPECT_EQ(start.resetParts, c.reset);
    }
}

class StartFromTest : public testing::Test {
protected:
    // Must stay declared before actions: members are built in declaration order, and actions is
    // constructed from the presenter.
    FakePresenter presenter;
    FakeActions actions{presenter};
};

TEST_F(StartFromTest, AcceptedStartClearsTheStopAndLightsBusy) {
    presenter.stopState = 2;
    struct Case {
        StartOption option;
        const char* start;
    };
    const Case cases[] = {{O::ArcLossPos, "CmdCycleStart at 11"},
                          {O::LastStopPos, "CmdCycleStart at 11"},
                          {O::ClosestPoint, "CmdCycleStart at 21"},
                          {O::ProgramStartPos, "CmdCycleStart"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        presenter.calls.clear();
        // Set again for each row, because an accepted start puts the stop state back to 0.
        presenter.stopState = 2;
        EXPECT_TRUE(StartFrom(presenter, actions, static_cast<int32_t>(c.option)));
        EXPECT_EQ(presenter.calls,
                  (std::vector<std::string>{c.start, "SetStopPositionState 0", "SetStatusLight 3"}));
    }
}

TEST_F(StartFromTest, RefusedStartKeepsTheResumePoint) {
    presenter.stopState = 1;
    actions.refuseStart = true;
    EXPECT_FALSE(StartFrom(presenter, actions, static_cast<int32_t>(O::LastStopPos)));
    EXPECT_EQ(presenter.stopState, 1);
    // The start was asked for and refused, so neither the stop state nor the status light is
    // touched after it.
    EXPECT_EQ(presenter.calls, std::vector<std::string>{"CmdCycleStart at 11"});
    // The next try still offers the stop position.
    EXPECT_EQ(StartOptionsFor(presenter.stopState, true).front(), O::LastStopPos);
}

TEST_F(StartFromTest, ProgramStartEnablesThePartsAgainOnlyWhenNoneIsLeft) {
    presenter.enabledProfiles = false;
    StartFromBeginning(presenter, actions);
    EXPECT_EQ(presenter.calls.front(), "ResetParts");
    presenter.calls.clear();
    // The test does not set enabledProfiles back itself: the first start's ResetParts leaves parts
    // enabled, so this one goes straight to the cycle start.
    StartFromBeginning(presenter, actions);
    EXPECT_EQ(presenter.calls.front(), "CmdCycleStart");
}

TEST_F(StartFromTest, UnknownOptionStartsNothing) {
    // Neither 4 nor -1 is a start option, and both are turned down before any command is logged.
    EXPECT_FALSE(StartFrom(presenter, actions, 4));
    EXPECT_FALSE(StartFrom(presenter, actions, -1));
    EXPECT_TRUE(presenter.calls.empty());
}

}  // namespace
}  // namespace screen_test
