/*
 * Drives JogPadStep with made-up pad results and checks the action it returns, with one
 * JogPadState passed from call to call carrying what a later call depends on, such as whether a
 * jog is running.
 */
#include "app/view/JogPad.h"

#include <gtest/gtest.h>

namespace {

TEST(JogPad, SendsAPairOnlyWhenAFactorMovedByMoreThanTheStep) {
    JogPadState state;
    struct Step {
        const char* name;
        int result;
        float dx, dy;
        JogPadAction::Kind expected;
        float x, y;  // the factors sent, for Jog
    };
    const float speed = 0.5f;
    // The rows share one state, so their order matters: at speed 0.5 the first push sends 0.5, 0;
    // the third row would give 0.46, 0.04, too near that pair to be sent, while the fourth gives
    // 0.4, 0.3 and is.
    const Step steps[] = {
        {"first push right", kJogPadHeld, 1.0f, 0.0f, JogPadAction::Jog, 0.5f, 0.0f},
        {"same direction again", kJogPadHeld, 1.0f, 0.0f, JogPadAction::Nothing, 0, 0},
        {"both changed by less than the step", kJogPadHeld, 0.92f, 0.08f, JogPadAction::Nothing, 0, 0},
        {"y changed by more", kJogPadHeld, 0.8f, 0.6f, JogPadAction::Jog, 0.4f, 0.3f},
        {"released", kJogPadIdle, 0.0f, 0.0f, JogPadAction::Stop, 0.0f, 0.0f},
        {"released again sends nothing", kJogPadIdle, 0.0f, 0.0f, JogPadAction::Nothing, 0, 0},
        {"pushed after the stop starts afresh", kJogPadHeld, 0.0f, -1.0f, JogPadAction::Jog, 0.0f, -0.5f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const JogPadAction a = JogPadStep(state, s.result, s.dx, s.dy, speed);
        EXPECT_EQ(a.kind, s.expected);
        // A stop must carry zero factors too; for Nothing the pair is not checked.
        if (s.expected == JogPadAction::Jog || s.expected == JogPadAction::Stop) {
            EXPECT_FLOAT_EQ(a.x, s.x);
            EXPECT_FLOAT_EQ(a.y, s.y);
        }
    }
}

TEST(JogPad, TheCentreButtonStepsTheSpeedAndWrapsAtFull) {
    struct Case {
        float speed, next;
    };
    // Speed goes in as a fraction and comes back in percent: 0.95 is capped at 100, and only full
    // speed wraps to 10.
    const Case cases[] = {{0.1f, 0.2f}, {0.9f, 1.0f}, {0.95f, 1.0f}, {1.0f, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        JogPadState state;
        const JogPadAction a = JogPadStep(state, kJogPadCentre, 0, 0, c.speed);
        EXPECT_EQ(a.kind, JogPadAction::SetSpeed);
        EXPECT_NEAR(a.speedPercent, c.next * 100.0f, 1e-3f);
    }
}

TEST(JogPad, TheCentreButtonDoesNotStopARunningPadJog) {
    JogPadState state;
    JogPadStep(state, kJogPadHeld, 1.0f, 0.0f, 1.0f);
    JogPadStep(state, kJogPadCentre, 0, 0, 1.0f);
    EXPECT_TRUE(state.jogging);
    // Had the centre press cleared the jogging state, this release would send nothing and the jog
    // would get no stop.
    EXPECT_EQ(JogPadStep(state, kJogPadIdle, 0, 0, 1.0f).kind, JogPadAction::Stop);
}

}  // namespace
