/*
 * Checks the countdown shown while the board waits in a preheat or a pierce, first on its own and
 * then through the panel that draws it. A frame passes the board's wait value and the time to
 * Follow, which yields what to show; Resolve then takes the operator's choice with that frame's
 * remaining seconds and returns what to tell the board. The order matters, because Follow starts
 * the countdown on the first waiting frame and Resolve can extend or cancel it for the frames
 * after.
 */
#include "app/view/rirovo/PreheatCountdown.h"

#include <gtest/gtest.h>

#include "FakeActions.h"
#include "FakePresenter.h"
#include "app/view/rirovo/PreheatPanel.h"

namespace screen_test {
namespace {

using Action = PreheatCountdown::Action;

// The countdown driven frame by frame on a clock the test moves.
class PreheatTest : public testing::Test {
protected:
    // Moves the clock before calling Follow, so the frame sees the new time. The preheat lasts 10
    // s and the pierce 2 s.
    PreheatCountdown::Frame Step(int32_t wait, uint64_t advanceMs = 0) {
        nowMs += advanceMs;
        return countdown.Follow(wait, nowMs, 10.0f, 2.0f);
    }
    PreheatCountdown countdown;
    uint64_t nowMs = 5'000'000;
};

TEST_F(PreheatTest, FirstWaitFrameDrawsNothingThenCountsTheFullPreheatDown) {
    EXPECT_FALSE(Step(1).show);
    PreheatCountdown::Frame f = Step(1, 500);
    ASSERT_TRUE(f.show);
    EXPECT_FLOAT_EQ(f.remainingSeconds, 9.5f);
    EXPECT_FALSE(f.piercing);
    EXPECT_TRUE(f.extendOffered);
    EXPECT_EQ(countdown.Resolve(PreheatChoice::None, f.remainingSeconds), Action::None);
    // Time up: the board is told to go on in every frame until it stops waiting.
    f = Step(1, 9'500);
    // 500 ms and 9,500 ms add up to the full 10 s, so exactly 0 s left already counts as time up.
    EXPECT_EQ(countdown.Resolve(PreheatChoice::None, f.remainingSeconds), Action::Continue);
    f = Step(1, 16);
    EXPECT_EQ(countdown.Resolve(PreheatChoice::None, f.remainingSeconds), Action::Continue);
    EXPECT_FALSE(Step(0).show);
    EXPECT_EQ(countdown.State(), PreheatState::Idle);
}

TEST_F(PreheatTest, ExtendHoldsThePreheatPastItsTime) {
    Step(1);
    PreheatCountdown::Frame f = Step(1, 1'000);
    EXPECT_EQ(countdown.Resolve(PreheatChoice::Extend, f.remainingSeconds), Action::None);
    f = Step(1, 12'200);
    EXPECT_FALSE(f.extendOffered);
    // 10 s minus 13.2 s elapsed: an extended preheat counts on below zero until Start ends it.
    EXPECT_NEAR(f.remainingSeconds, -3.2f, 1e-4);
    EXPECT_EQ(countdown.Resolve(PreheatChoice::None, f.remainingSeconds), Action::None);
    EXPECT_EQ(countdown.Resolve(PreheatChoice::Start, f.remainingSeconds), Action::Continue);
}

TEST_F(PreheatTest, PierceUsesItsOwnTimeAndOffersNoExtend) {
    EXPECT_FALSE(Step(2).show);
    PreheatCountdown::Frame f = Step(2, 500);
    EXPECT_TRUE(f.piercing);
    EXPECT_FALSE(f.extendOffered);
    EXPECT_FLOAT_EQ(f.remainingSeconds, 1.5f);
    // Even a stray Extend leaves the pierce countdown running to its end.
    EXPECT_EQ(countdown.Resolve(PreheatChoice::Extend, f.remainingSeconds), Action::None);
    f = Step(2, 1'500);
    EXPECT_EQ(countdown.Resolve(PreheatChoice::None, f.remainingSeconds), Action::Continue);
}

TEST_F(PreheatTest, CancelStopsAndAStillWaitingBoardStartsAFreshCountdown) {
    Step(1);
    PreheatCountdown::Frame f = Step(1, 4'000);
    EXPECT_EQ(countdown.Resolve(PreheatChoice::Cancel, f.remainingSeconds), Action::Stop);
    // The cancel ended the countdown, so this is a first waiting frame again: it draws nothing and
    // sets the new start time.
    EXPECT_FALSE(Step(1, 16).show);
    f = Step(1);
    EXPECT_TRUE(f.show);
    EXPECT_FLOAT_EQ(f.remainingSeconds, 10.0f);
}

TEST_F(PreheatTest, ChangeOfWaitValueDoesNotSwitchThePhase) {
    Step(1);
    // The wait goes from 1 to 2 with no 0 between, so the running preheat keeps its phase.
    EXPECT_FALSE(Step(2, 100).piercing);
    EXPECT_EQ(countdown.State(), PreheatState::Preheating);
}

TEST(PreheatPanel, SendsContinueAndStopThroughThePresenterAndView) {
    FakePresenter presenter;
    FakeActions actions(presenter);
    uint64_t now = 1000;
    PreheatPanel panel(presenter, actions, [&now] { return now; });
    presenter.preheatSeconds = 0;
    presenter.arcWait = 1;
    int dialogs = 0;
    PreheatChoice choice = PreheatChoice::None;
    const auto dialog = [&](int w, int h, const PreheatCountdown::Frame&) {
        EXPECT_EQ(w, 450);
        EXPECT_EQ(h, 300);
        ++dialogs;
        return choice;
    };
    panel.Update(450, 300, dialog);
    EXPECT_EQ(dialogs, 0);
    panel.Update(450, 300, dialog);  // a preheat of 0 s ends in its first shown frame
    choice = PreheatChoice::Cancel;
    // The dialog is still up and the time is still over, but Cancel wins: MotionStop is sent and
    // no second "UpdateConfig 1".
    panel.Update(450, 300, dialog);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(presenter.calls, (std::vector<std::string>{"UpdateConfig 1", "MotionStop"}));
}

}  // namespace
}  // namespace screen_test
