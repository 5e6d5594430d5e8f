// A jog key held while the screen takes the keyboard for itself: the error
// message opens, the pointer holds a button, or the window loses the focus.
// In each case the axis stops when the key goes up (or the focus goes), in
// the program's window against the board simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/main/CuttingSession.h"
#include "app/main/WindowFocus.h"
#include "core/Translation.h"

namespace {

class JogReleaseWindowTest : public CuttingSession {
protected:
    static constexpr int kManual = 2;  // the command row's Manual
    bool Moving() { return !simulator->Snapshot().idle; }
    // A message over the table, as wide as its text: its yellow warning sign.
    static bool WarningShown(const Screenshot& s) {
        return s.Count(100, 320, 700, 430, [](const Pixel& p) { return p.r > 200 && p.g > 180 && p.b < 80; }) > 100;
    }
    bool StopsSoon() { return WaitUntil([&] { return simulator->Snapshot().idle; }, std::chrono::seconds(10)); }

    // Holds the right arrow until X moves.
    void JogXPlus() {
        ASSERT_TRUE(KeyDown("Right"));
        ASSERT_TRUE(WaitUntil([&] { return Moving(); })) << "X does not jog" << Evidence("jog-start");
    }

    // The X readout, as a number that changes with what it shows.
    unsigned long XReadout() {
        Screenshot shot(Shot("jog-readout.png"));
        unsigned long sum = 0;
        for (int y = 10; y < 50; ++y) {
            for (int x = 1010; x < 1160; ++x) {
                sum = sum * 31 + static_cast<unsigned long>(shot.At(x, y).r);
            }
        }
        return sum;
    }
    // While X jogs every frame shows a new readout: waits until two more
    // frames were drawn, so the program has seen what came before the call.
    bool TwoFramesDrawn() {
        unsigned long last = XReadout();
        int changes = 0;
        return WaitUntil([&] {
            const unsigned long now = XReadout();
            changes += now != last ? 1 : 0;
            last = now;
            return changes >= 2;
        });
    }

    // The pointer on Manual (open while the machine moves), then the button
    // held down, and the program has drawn frames since.
    void HoldManualButton() {
        ASSERT_TRUE(MoveTo(CommandX(kManual), kCommandY));
        ASSERT_TRUE(XClient("xdotool mousedown 1"));
        ASSERT_TRUE(TwoFramesDrawn()) << "no frame drawn" << Evidence("jog-held");
    }

    // The pointer away from the button, then let go: no click.
    void LetGoOfTheButton() {
        ASSERT_TRUE(ParkPointer());
        ASSERT_TRUE(XClient("xdotool mouseup 1"));
    }

};

TEST_F(JogReleaseWindowTest, AJogStopsUnderAMessageAHeldButtonAndALostFocus) {
    ASSERT_NO_FATAL_FAILURE(Connected());

    // The message opens while the key is held (Iniciar says the machine is
    // moving); the release comes while it is shown.
    ASSERT_NO_FATAL_FAILURE(JogXPlus());
    ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY,
                           [&] { return OutputHas(std::string("SetErrortMessage ") + Translate("whyRunning")); }))
        << Evidence("jog-why");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(ScreenShows("jog-message.png", WarningShown)) << Evidence("jog-message");
    ASSERT_TRUE(KeyUp("Right"));
    EXPECT_TRUE(StopsSoon()) << "X ran on under the message" << Evidence("jog-message-release");
    ASSERT_TRUE(HoldKeyUntil("Return", [&] {
        return ScreenNow("jog-message-read.png", [](const Screenshot& s) { return !WarningShown(s); });
    })) << Evidence("jog-message-close");

    // The pointer holds a button while the key goes up.
    ASSERT_NO_FATAL_FAILURE(JogXPlus());
    ASSERT_NO_FATAL_FAILURE(HoldManualButton());
    ASSERT_TRUE(KeyUp("Right"));
    EXPECT_TRUE(StopsSoon()) << "X ran on with a button held" << Evidence("jog-button-release");
    ASSERT_NO_FATAL_FAILURE(LetGoOfTheButton());

    // The focus goes while the key is held (and a button too): the release
    // never reaches the window, and the axis stops all the same. The key is
    // held past X's repeat delay (660 ms): with no window focused, X goes on
    // handing its repeats to the window under the pointer, as presses.
    ASSERT_NO_FATAL_FAILURE(JogXPlus());
    ASSERT_NO_FATAL_FAILURE(HoldManualButton());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(GiveFocusTo(0));
    EXPECT_TRUE(StopsSoon()) << "X ran on after the focus went" << Evidence("jog-focus");
    ASSERT_TRUE(KeyUp("Right"));
    ASSERT_NO_FATAL_FAILURE(LetGoOfTheButton());
    ASSERT_TRUE(GiveFocusTo(window));
}

}  // namespace
