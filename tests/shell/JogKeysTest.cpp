#include "shell/JogKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the calls as text and refuses jogs while the servo is off.
class RecordingTarget : public JogTarget {
public:
    bool StartJog(int axis, JogDirection direction, bool fast) override {
        calls.push_back("start " + std::to_string(axis) + (direction == JogDirection::Plus ? "+" : "-") +
                        (fast ? " fast" : ""));
        return servoOn;
    }
    bool StopJog(int axis, JogDirection direction) override {
        calls.push_back("stop " + std::to_string(axis) + (direction == JogDirection::Plus ? "+" : "-"));
        return stopWorks;
    }
    bool StartProgramJog(bool reverse) override {
        calls.push_back(reverse ? "program backwards" : "program forwards");
        return servoOn;
    }
    bool StopProgramJog() override {
        calls.push_back("program stop");
        return true;
    }
    void Reset() override { calls.push_back("reset"); }

    std::vector<std::string> calls;
    bool servoOn = true;
    bool stopWorks = true;
};

class JogKeysTest : public ::testing::Test {
protected:
    void Press(AppKey key, bool control = false, bool shift = false) {
        jog.OnKeyPressed(key, control, shift);
    }
    void Release(AppKey key, bool control = false) { jog.OnKeyReleased(key, control, false); }
    std::vector<std::string> Taken() {
        std::vector<std::string> out;
        out.swap(target.calls);
        return out;
    }

    RecordingTarget target;
    JogKeys jog{target};
};

using Calls = std::vector<std::string>;

TEST_F(JogKeysTest, EachJogKeyDrivesItsAxisAndDirection) {
    const struct {
        AppKey key;
        const char* start;
    } cases[] = {
        {AppKey::Left, "start 0-"},   {AppKey::Right, "start 0+"},  {AppKey::Down, "start 1-"},
        {AppKey::Up, "start 1+"},     {AppKey::PageDown, "start 2-"}, {AppKey::PageUp, "start 2+"},
        {AppKey::End, "start 3-"},    {AppKey::Home, "start 3+"},   {AppKey::Delete, "start 4-"},
        {AppKey::Insert, "start 4+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        Press(c.key);
        EXPECT_EQ(jog.Mode(), JogMode::AxisJog);
        Release(c.key);
        const std::string stop = std::string("stop ") + (c.start + 6);
        EXPECT_EQ(Taken(), (Calls{c.start, stop}));
        EXPECT_EQ(jog.Mode(), JogMode::None);
    }
    Press(AppKey::F1);
    Press(AppKey::Pause);
    EXPECT_EQ(Taken(), Calls{});
}

TEST_F(JogKeysTest, TwoAxesRunTogetherUntilTheLastKeyIsReleased) {
    Press(AppKey::Right, false, true);
    Press(AppKey::Right, false, false);  // a repeat sends the jog again, with its own shift state
    Press(AppKey::Up);
    Release(AppKey::Right);
    EXPECT_EQ(jog.Mode(), JogMode::AxisJog);
    EXPECT_EQ(jog.Direction(1), JogDirection::Plus);
    Release(AppKey::Up);
    EXPECT_EQ(jog.Mode(), JogMode::None);
    EXPECT_EQ(Taken(), (Calls{"start 0+ fast", "start 0+", "start 1+", "stop 0+", "stop 1+"}));
}

// Both keys of one axis held: releasing the first one pressed used to forget
// the axis, so releasing the other left the machine moving.
TEST_F(JogKeysTest, BothKeysOfAnAxisHeldTheLastReleaseStops) {
    Press(AppKey::Right);
    Press(AppKey::Left);  // reverses X
    Release(AppKey::Right);
    EXPECT_EQ(jog.Mode(), JogMode::AxisJog);
    EXPECT_EQ(jog.Direction(0), JogDirection::Minus);
    Release(AppKey::Left);
    EXPECT_EQ(jog.Mode(), JogMode::None);
    EXPECT_EQ(Taken(), (Calls{"start 0+", "start 0-", "stop 0-"}));

    // The other order: the running key goes first; the axis stops at once.
    Press(AppKey::Right);
    Press(AppKey::Left);
    Release(AppKey::Left);
    Release(AppKey::Right);
    EXPECT_EQ(jog.Mode(), JogMode::None);
    EXPECT_EQ(Taken(), (Calls{"start 0+", "start 0-", "stop 0-"}));
}

TEST_F(JogKeysTest, ControlMovesAlongTheProgramUntilAnyJogKeyIsReleased) {
    Press(AppKey::Right, true);
    EXPECT_EQ(jog.Mode(), JogMode::ProgramJog);
    Press(AppKey::Up);  // ignored while the program jog runs
    Release(AppKey::Right, false);  // control let go first
    EXPECT_EQ(jog.Mode(), JogMode::None);
    Press(AppKey::Left, true);
    Release(AppKey::Left, true);
    EXPECT_EQ(Taken(), (Calls{"program forwards", "program stop", "program backwards", "program stop"}));

    // Control during an axis jog does not turn it into a program jog.
    Press(AppKey::Right);
    Press(AppKey::Left, true);
    EXPECT_EQ(jog.Mode(), JogMode::AxisJog);
    EXPECT_EQ(Taken(), (Calls{"start 0+"}));
}

TEST_F(JogKeysTest, RefusalsLeaveTheStateAsItWas) {
    // A refused start leaves the mode, but its release still sends the stop:
    // the board may have taken a start whose confirmation was lost.
    target.servoOn = false;
    Press(AppKey::Right);
    EXPECT_EQ(jog.Mode(), JogMode::None);
    Release(AppKey::Right);
    Release(AppKey::Right);  // once only
    EXPECT_EQ(Taken(), (Calls{"start 0+", "stop 0+"}));

    // A refused program jog still gets its stop on release.
    Press(AppKey::Right, true);
    EXPECT_EQ(jog.Mode(), JogMode::ProgramJog);
    Release(AppKey::Right);
    EXPECT_EQ(Taken(), (Calls{"program forwards", "program stop"}));

    // A failed stop keeps the axis marked; the next release tries again.
    target.servoOn = true;
    target.stopWorks = false;
    Press(AppKey::Up);
    Release(AppKey::Up);
    EXPECT_EQ(jog.Direction(1), JogDirection::Plus);
    target.stopWorks = true;
    Release(AppKey::Up);
    EXPECT_EQ(jog.Mode(), JogMode::None);
    EXPECT_EQ(Taken(), (Calls{"start 1+", "stop 1+", "stop 1+"}));
}

TEST_F(JogKeysTest, EscapeResetsAndTheLaterReleaseDoesNothing) {
    for (AppKey resetKey : {AppKey::Escape, AppKey::Space}) {
        Press(AppKey::Right);
        Press(resetKey);
        EXPECT_EQ(jog.Mode(), JogMode::None);
        EXPECT_EQ(jog.Direction(0), std::nullopt);
        Release(AppKey::Right);
        EXPECT_EQ(Taken(), (Calls{"start 0+", "reset"}));
    }
}

// The window lost the keyboard: every held key jog and a program jog stop,
// and the keys' later releases send nothing more.
TEST_F(JogKeysTest, LosingTheKeyboardStopsEveryJog) {
    Press(AppKey::Right);
    Press(AppKey::Up);
    target.servoOn = false;
    Press(AppKey::PageUp);  // refused, yet perhaps taken by the board
    jog.StopAll();
    EXPECT_EQ(jog.Mode(), JogMode::None);
    Release(AppKey::Right);
    Release(AppKey::Up);
    Release(AppKey::PageUp);
    EXPECT_EQ(Taken(), (Calls{"start 0+", "start 1+", "start 2+", "stop 0+", "stop 1+", "stop 2+"}));

    target.servoOn = true;
    Press(AppKey::Left, true);
    jog.StopAll();
    Release(AppKey::Left);
    EXPECT_EQ(Taken(), (Calls{"program backwards", "program stop"}));
}

}  // namespace
