/*
 * Pins down what the operator screen reads out: remaining time, height scale, axis mask, status
 * line and voltage graph. The first four are tables of plain inputs with the expected result,
 * traced per row so that a failure names its case. VoltageHistory carries its samples from call to
 * call, so that test depends on the exact number and order of its calls.
 */
#include "app/view/rirovo/Readouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Fractions of a second are cut off, so 59.9 s reads 59, and 3725 s is 1 h 2 min 5 s. Elapsed time
// past the estimate and a NaN both give dashes, while 360000 s, which is 100 h, stops at the
// largest text with two-digit hours.
TEST(Readouts, RemainingTimeText) {
    struct Case {
        float estimated, elapsed;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "00:00:00"},         {59.9f, 0, "00:00:59"},       {3725, 0, "01:02:05"},
        {3725, 3600, "00:02:05"},   {10, 10.5f, "--:--:--"},      {360000, 0, "99:59:59"},
        {std::numeric_limits<float>::quiet_NaN(), 0, "--:--:--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RemainingTimeText(c.estimated, c.elapsed), c.text);
    }
}

TEST(Readouts, HeightScaleRoundsTheSafeHeightUpToTens) {
    struct Case {
        float safeZ, maximum, step;
    };
    // 41 goes up to 50 while 40 stays as it is. The tick step widens with the scale: 5 at a
    // maximum of 50, 10 at 100, 25 at 110 and 150, 50 at 200.
    const Case cases[] = {{47, 50, 5}, {41, 50, 5}, {40, 40, 5}, {100, 100, 10}, {101, 110, 25},
                          {150, 150, 25}, {200, 200, 50}, {3, 10, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.safeZ);
        const HeightScale scale = HeightScaleFor(c.safeZ);
        EXPECT_FLOAT_EQ(scale.maximum, c.maximum);
        EXPECT_FLOAT_EQ(scale.tickStep, c.step);
    }
}

TEST(Readouts, DroAxisMaskSkipsWhatIsNotANumber) {
    struct Case {
        const char* list;
        int32_t mask;
    };
    // Axis n sets bit n, so "0,1,5" is 1 + 2 + 32 = 0x23. Entries that are no number, negative or
    // too large for 32 bits are skipped, and a list with nothing left falls back to 3, axes 0 and
    // 1. 33 lands on bit 1, as 33 mod 32 is 1.
    const Case cases[] = {{"", 3}, {"0,1,2", 7}, {"1,0", 3}, {"0,1,5", 0x23}, {"0, 1 ,x,,2", 7},
                          {"x", 3},  {"-1", 3},    {"99999999999", 3}, {"33", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(DroAxisMask(c.list), c.mask);
    }
}

// Several facts can hold at once, and the table fixes which one wins: an emergency stop over servo
// off, servo off over executing, a moving or held machine over a restore or a drawing, and a
// restore over its drawing.
TEST(Readouts, StatusLineOrder) {
    struct Case {
        const char* name;
        // The values stand in this order: machine state, servo on, Z referenced, program loaded,
        // origin set, start being prepared, restore running, drawing running. Rows with six values
        // leave the last two at their defaults.
        StatusFacts facts;
        StatusLine line;
    };
    const Case cases[] = {
        {"no link beats servo off", {1, false, false, true, false, false}, StatusLine::Disconnected},
        {"emergency stop", {7, false, true, true, true, false}, StatusLine::EmergencyStop},
        {"servo off in any running state", {5, false, true, true, true, false}, StatusLine::ServoOff},
        {"z before origin", {2, true, false, true, false, false}, StatusLine::NotReferenced},
        {"origin missing with a program", {2, true, true, true, false, false}, StatusLine::OriginNotSet},
        {"origin not needed without a program", {2, true, true, false, false, false}, StatusLine::Idle},
        {"executing", {5, true, true, true, true, false}, StatusLine::Execute},
        // A moving machine shows what it does, not an idle machine's warning.
        {"cutting without an origin", {5, true, true, true, false, false}, StatusLine::Execute},
        {"held without an origin", {6, true, true, true, false, false}, StatusLine::Hold},
        {"referencing an unreferenced z", {3, true, false, false, true, false}, StatusLine::Home},
        {"jogging before a reference", {4, true, false, true, false, false}, StatusLine::Jog},
        {"unknown state", {12, true, true, true, true, false}, StatusLine::Idle},
        // Pressed, the run not yet on the board: not ready, not yet cutting.
        {"a start being prepared", {2, true, true, true, true, true}, StatusLine::StartPrepared},
        {"a start prepared while the board still runs", {5, true, true, true, true, true}, StatusLine::Execute},
        // A restore or a drawing of many seconds says the program is at work,
        // whatever an idle or unlinked machine would say, but never hides a
        // fault or what a moving machine does.
        {"a restore", {2, true, true, true, true, false, true, false}, StatusLine::RestoringWork},
        {"a restore, then its drawing", {2, true, true, true, true, false, true, true}, StatusLine::RestoringWork},
        {"a drawing without a link", {1, true, true, false, true, false, false, true}, StatusLine::DrawingProgram},
        {"a drawing with the servo off", {2, false, true, true, true, false, false, true}, StatusLine::DrawingProgram},
        {"a drawing before the origin", {2, true, true, true, false, false, false, true}, StatusLine::DrawingProgram},
        {"a drawing under an emergency stop", {7, false, true, true, true, false, false, true},
         StatusLine::EmergencyStop},
        {"a drawing while cutting", {5, true, true, true, true, false, false, true}, StatusLine::Execute},
        {"a restore while jogging", {4, true, true, true, true, false, true, false}, StatusLine::Jog},
        {"a drawing while held", {6, true, true, true, true, false, false, true}, StatusLine::Hold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusLineFor(c.facts), c.line);
    }
}

TEST(Readouts, VoltageGraphShowsWhileAnArcIsInTheHistory) {
    VoltageHistory history;
    EXPECT_FALSE(history.Add(30.0f));  // 30 V is no arc
    EXPECT_FALSE(history.Add(120.0f)); // odd call: not sampled
    EXPECT_TRUE(history.Add(120.0f));
    EXPECT_FLOAT_EQ(history.Samples()[VoltageHistory::kSamples - 1], 120.0f);
    // One sample every second call: the arc leaves the history after 500 more.
    int calls = 0;
    // The arc sits in the newest slot, so kSamples further samples push it out. The first call
    // here is a skipped one, so that takes 2 * kSamples calls, of which the last returns false and
    // is not counted. The limit of 10000 ends the loop if the arc never leaves.
    while (history.Add(0.0f) && calls < 10000)
        ++calls;
    EXPECT_EQ(calls, 2 * VoltageHistory::kSamples - 1);
}

}  // namespace
