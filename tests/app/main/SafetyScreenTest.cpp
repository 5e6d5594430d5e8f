// What the operator sees of commands the machine cannot take now, in the
// program's window against the board simulator: a command button that cannot
// act is drawn faded and says why when pressed, a program cannot be loaded
// while one is cut, and the torch key puts out the torch it lit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "app/main/CuttingSession.h"
#include "core/Translation.h"

namespace {

class SafetyScreenTest : public TwoSquaresSession {
protected:
    // The caption of a command button in full white (enabled) rather than
    // faded (disabled).
    static int BrightCaption(const Screenshot& s, int index) {
        return s.Count(CommandX(index) - 60, 705, CommandX(index) + 60, 750,
                       [](const Pixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; });
    }
    static bool Faded(const Screenshot& s, int index) { return BrightCaption(s, index) < 10; }
    static bool Plain(const Screenshot& s, int index) { return BrightCaption(s, index) > 40; }

    // The torch icon of the toolbar, in the left column under the menu: red
    // while the torch is lit, white while it is out.
    static int RedTorch(const Screenshot& s) {
        return s.Count(0, 70, 100, 400, [](const Pixel& p) { return p.r > 180 && p.g < 90 && p.b < 90; });
    }

    // The Manual window: 480 x 130 at a third of the screen's width and
    // height; the X field on the first row, Move at the right end of the
    // second. Shown: its dark blue-grey body over the black table.
    static constexpr int kManual = 2;
    static constexpr int kManualFieldX = 643, kManualXFieldY = 325;
    static constexpr int kManualMoveX = 844, kManualMoveY = 361;
    static bool ManualShown(const Screenshot& s) {
        return s.Count(440, 290, 560, 305, [](const Pixel& p) {
                   return p.r > 20 && p.r < 45 && p.g > 20 && p.g < 45 && p.b > 30 && p.b < 55;
               }) > 1000;
    }

    bool Told(const char* key) { return OutputHas(std::string("SetErrortMessage ") + Translate(key)); }
};

// Connected with nothing referenced and nothing loaded: Iniciar is faded
// while Programa is not, and pressing Iniciar says why instead of nothing.
TEST_F(SafetyScreenTest, ACommandThatCannotActIsFadedAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_TRUE(ScreenShows("safety-faded.png",
                            [](const Screenshot& s) { return Faded(s, kStart) && Plain(s, kPrograms); }))
        << "Iniciar looks as if it could start" << Evidence("faded");
    ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY, [&] { return Told("whyNotReferenced"); }))
        << "Iniciar says nothing" << Evidence("why-start");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(ScreenShows("safety-why.png", MessageShown)) << Evidence("why-message");
    EXPECT_TRUE(simulator->Snapshot().idle);
}

// Started, before any board has answered: Parar is faded like every command
// that needs the board, and pressing it says there is no link (it once
// looked ready and answered that the controller refused the command).
TEST_F(SafetyScreenTest, BeforeAnyBoardAnsweredStopIsFadedAndSaysWhy) {
    std::string why;
    ASSERT_TRUE(Launch(why)) << why;
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusDisconected")) << Status() << Evidence("unconnected");
    ASSERT_TRUE(ScreenShows("safety-stop-unconnected.png",
                            [](const Screenshot& s) { return Faded(s, kStop) && Plain(s, kPrograms); }))
        << "Parar looks as if it could stop" << Evidence("stop-faded");
    ASSERT_TRUE(ClickUntil(CommandX(kStop), kCommandY, [&] { return Told("whyNoLink"); }))
        << "Parar does not say why" << Evidence("why-stop");
    EXPECT_FALSE(Told("ecControllerError"));
    EXPECT_TRUE(Records().empty()) << "a command went to a board never connected";
}

// The Manual window over the drawing: its title bar and its body are the
// theme's colours to the pixel, over the black table as over a part's fill,
// like every other dialog (it once let the drawing show through).
TEST_F(SafetyScreenTest, TheManualWindowHidesTheDrawingUnderIt) {
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(LoadThroughTheDialog());
    ASSERT_TRUE(
        ClickUntil(CommandX(kManual), kCommandY, [&] { return ScreenNow("safety-manual-over.png", ManualShown); }))
        << "no Manual dialog" << Evidence("manual-over");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(ScreenShows("safety-manual-over.png", ManualShown)) << Evidence("manual-over-shown");
    const Screenshot s(Shot("safety-manual-over.png"));
    ASSERT_TRUE(s.Valid());
    // Strips where nothing is written: the title bar right of the caption,
    // the body under the title bar, and the body between the X label and its
    // field, which lies over the left square.
    constexpr Pixel kTitleActive{16, 32, 64}, kWindowBg{33, 36, 43};
    struct Strip {
        const char* name;
        int x0, y0, x1, y1;
        Pixel colour;
    };
    const Strip strips[] = {{"title bar", 600, 260, 880, 266, kTitleActive},
                            {"body over the table", 440, 292, 905, 306, kWindowBg},
                            {"body over a part", 548, 320, 568, 336, kWindowBg}};
    for (const Strip& strip : strips) {
        SCOPED_TRACE(strip.name);
        const int blended = s.Count(strip.x0, strip.y0, strip.x1, strip.y1,
                                    [&](const Pixel& p) { return ColourDistance(p, strip.colour) > 1; });
        EXPECT_EQ(blended, 0) << "the drawing shows through" << Evidence("manual-see-through");
    }
}

// The torch key lights the torch at idle and puts it out again: the board
// follows both presses, and the toolbar's icon shows the torch lit between.
TEST_F(SafetyScreenTest, TheTorchKeyPutsOutTheTorchItLit) {
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
    ASSERT_TRUE(ScreenShows("safety-torch-out.png", [](const Screenshot& s) { return RedTorch(s) < 20; }))
        << Evidence("torch-out");
    ASSERT_TRUE(Key("F4"));
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().torchOn; })) << "F4 lit nothing" << Evidence("torch-on");
    ASSERT_TRUE(ScreenShows("safety-torch-lit.png", [](const Screenshot& s) { return RedTorch(s) > 50; }))
        << "the icon does not show the torch lit" << Evidence("torch-icon");
    ASSERT_TRUE(Key("F4"));
    ASSERT_TRUE(WaitUntil([&] { return !simulator->Snapshot().torchOn; }, std::chrono::seconds(10)))
        << "F4 cannot put the torch out" << Evidence("torch-off");
    ASSERT_TRUE(ScreenShows("safety-torch-out-again.png", [](const Screenshot& s) { return RedTorch(s) < 20; }))
        << Evidence("torch-icon-out");
}

// During a cut Programa is faded; pressed, it says why, opens no load
// dialog, and the status line goes on saying that the machine cuts.
TEST_F(SafetyScreenTest, LoadingDuringACutIsRefusedAndTheStatusStaysTrue) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    simulator->SetTimeScale(0.2);
    const size_t cutStart = Log().size();
    ASSERT_TRUE(ScreenShows("safety-cutting.png", [](const Screenshot& s) { return Faded(s, kPrograms); }))
        << "Programa looks as if it could load" << Evidence("programs-faded");
    ASSERT_TRUE(ClickUntil(CommandX(kPrograms), kCommandY, [&] { return Told("msgLoadWhileRunning"); }))
        << "Programa says nothing" << Evidence("why-load");
    ASSERT_TRUE(ParkPointer());
    EXPECT_FALSE(ScreenNow("safety-no-load-dialog.png", LoadDialogShown)) << Evidence("load-dialog");
    EXPECT_EQ(Status(), Translate("statusExecuting"));
    EXPECT_EQ(Log().find(std::string("Status: ") + Translate("msgOriginNotSet"), cutStart), std::string::npos)
        << "the status line asked for the origin during the cut" << Log();
    EXPECT_FALSE(simulator->Snapshot().idle) << "the cut stopped";
}

// Manual's move from a torch low over the plate: the board raises Z to the
// safe height before X or Y moves, and the torch stays up there at the end
// (the move once travelled at the height it started from).
TEST_F(SafetyScreenTest, AManualMoveRisesToTheSafeHeightBeforeItTravels) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    const boardsim::BoardSnapshot start = simulator->Snapshot();
    ASSERT_LT(start.position[2], kSafeZ - 5.0f) << "the torch is not low to start with";
    ASSERT_TRUE(
        ClickUntil(CommandX(kManual), kCommandY, [&] { return ScreenNow("safety-manual.png", ManualShown); }))
        << "no Manual dialog" << Evidence("manual-dialog");
    ASSERT_TRUE(ScreenShows("safety-manual.png", ManualShown)) << Evidence("manual-shown");
    // X: 30 mm to the right, entered as an operator types it.
    ASSERT_TRUE(Click(kManualFieldX, kManualXFieldY));
    ASSERT_TRUE(Key("ctrl+a"));
    ASSERT_TRUE(Type("30"));
    ASSERT_TRUE(HoldKeyUntil("Return", [&] { return ScreenNow("safety-manual-x.png", ManualShown); }))
        << Evidence("manual-x-typed");
    ASSERT_TRUE(ScreenShows("safety-manual-x.png", ManualShown)) << Evidence("manual-x");

    // Slowly, and watched as it happens: the board's Z at each moment X or Y
    // has left where it stood.
    simulator->SetTimeScale(0.5);
    float lowestAway = 1e9f;
    bool moved = false;
    const auto away = [&](const boardsim::BoardSnapshot& b) {
        return std::fabs(b.position[0] - start.position[0]) > 0.01f ||
               std::fabs(b.position[1] - start.position[1]) > 0.01f;
    };
    ASSERT_TRUE(Click(kManualMoveX, kManualMoveY));
    ASSERT_TRUE(WaitUntil([&] {
        const boardsim::BoardSnapshot b = simulator->Snapshot();
        if (away(b)) {
            moved = true;
            lowestAway = std::min(lowestAway, b.position[2]);
        }
        const bool there = std::fabs(b.position[0] - start.position[0] - 30.0f) < 0.01f;
        return moved && there && b.idle && b.queued == 0;
    }, std::chrono::seconds(60)))
        << "the torch did not move 30 mm to the right" << Evidence("manual-move");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(ScreenShows("safety-manual-moved.png", ManualShown)) << Evidence("manual-moved");
    EXPECT_GE(lowestAway, kSafeZ - 0.01f) << "X or Y moved with the torch below the safe height";
    const boardsim::BoardSnapshot end = simulator->Snapshot();
    EXPECT_NEAR(end.position[2], kSafeZ, 0.01f) << "the move did not end at the safe height";
    EXPECT_NEAR(end.position[1], start.position[1], 0.01f);
    EXPECT_FALSE(end.torchOn);
}

}  // namespace
