// The status line and the arc indicator in the real program, cutting on the
// board simulator: the states of a working machine ("PRONTO", "EXECUTANDO")
// in full white, read from a step back, and "Arco" lit green while the torch
// burns with its arc voltage near the set point.
#include <gtest/gtest.h>

#include <string>

#include "app/main/CuttingSession.h"
#include "core/Translation.h"
#include "shell/PanelLayout.h"

namespace {

class StatusLineTest : public CuttingSession {
protected:
    // Full white text; at a fifth of its strength over the dark bar it read
    // as a grey of about 50.
    static bool White(const Pixel& p) { return p.r > 220 && p.g > 220 && p.b > 220; }
    static bool Green(const Pixel& p) { return p.g > 200 && p.r < 60 && p.b < 60; }
    static bool Red(const Pixel& p) { return p.r > 200 && p.g < 60 && p.b < 60; }

    static int In(const Screenshot& s, const PanelRect& r, bool (*pred)(const Pixel&)) {
        return s.Count(r.x, r.y, r.x + r.width, r.y + r.height, pred);
    }

    PanelRect Slot(PanelSlot slot) const {
        PanelLayout layout;
        layout.Update(static_cast<float>(kWidth), static_cast<float>(kHeight));
        return layout[slot];
    }
    // The status line's middle, where its text stands; the remaining time at
    // the bar's right end is left out.
    PanelRect StatusText() const {
        const PanelRect bar = Slot(PanelSlot::StatusBar);
        return PanelRect{bar.x + bar.width / 4, bar.y, bar.width / 2, bar.height};
    }
};

TEST_F(StatusLineTest, WorkingStatesAreFullWhiteAndTheGoodArcIsGreen) {
    ASSERT_TRUE(PlaceProgram("main/two-squares.nc", "two-squares.nc"));
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_TRUE(StatusBecomes("statusIdle")) << Status() << Evidence("idle");
    ASSERT_EQ(Status(), "PRONTO");
    EXPECT_TRUE(ScreenShows("status-idle.png", [&](const Screenshot& s) { return In(s, StatusText(), White) > 80; }))
        << "\"PRONTO\" is not drawn in full white" << Evidence("status-idle");

    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_EQ(Status(), "EXECUTANDO");
    // While the torch burns the simulated arc stands near its set point:
    // "Arco" lights, and in green.
    const PanelRect indicators = Slot(PanelSlot::Indicators);
    EXPECT_TRUE(ScreenShows("status-cutting.png", [&](const Screenshot& s) {
        return In(s, StatusText(), White) > 80 && In(s, indicators, Green) > 200;
    })) << "no white \"EXECUTANDO\" with a green \"Arco\"" << Evidence("status-cutting");
    Screenshot s(Shot("status-cutting.png"));
    ASSERT_TRUE(s.Valid());
    EXPECT_EQ(In(s, indicators, Red), 0) << "an indicator lit in the fault red while the arc is good";
}

}  // namespace
