// A large generated nest loaded through the load dialog in the program's own
// window, against the board simulator: the window's event loop (which draws
// every few turns) keeps answering all through the load and the drawing of
// the program and after it, and a termination request then stops the board
// and ends the program in order. The drawing of a large program once held
// the window for minutes in a single frame, and a request to stop was only
// seen between frames.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/main/CuttingSession.h"
#include "app/main/WindowPing.h"
#include "support/CiSkip.h"

namespace {

namespace fs = std::filesystem;

// About 930 parts: large enough that drawing it whole in one frame holds a
// sanitised build's window for many seconds, small enough to load in well
// under a minute on a busy machine.
constexpr int kLines = 40000;
// A busy machine can take a second or two for a frame; a window that does
// not answer twice in a row for this long is held.
constexpr int kPingBoundMs = 6000;

class LargeProgramWindowTest : public CuttingSession {
protected:
    // Pings the window; false when it did not answer twice in a row. The
    // longest answer is kept.
    bool Answers() {
        const auto start = std::chrono::steady_clock::now();
        const bool answered = PingWindow(window, kPingBoundMs) || PingWindow(window, kPingBoundMs);
        longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++pings;
        return answered;
    }
    double longest = 0;
    int pings = 0;
};

TEST_F(LargeProgramWindowTest, TheWindowKeepsAnsweringThroughTheLoadAndATerminationRequestStopsTheBoard) {
    const fs::path generator = fs::path(ZU_CORPUS_DIR).parent_path() / "bench" / "gen_nest.py";
    const fs::path nest = ProgramFolder() / "nest.nc";
    const std::string made = "/usr/bin/python3 '" + generator.string() + "' --lines " + std::to_string(kLines) +
                             " -o '" + nest.string() + "' >/dev/null";
    if (std::system(made.c_str()) != 0) {
        ZU_SKIP_OR_FAIL_UNDER_CI("cannot run " << generator);
    }
    ASSERT_NO_FATAL_FAILURE(Connected());

    ASSERT_NO_FATAL_FAILURE(ChooseTheFirstProgram());
    const auto dialogShown = [&] { return ScreenNow("large-load-dialog.png", LoadDialogShown); };
    ASSERT_TRUE(ClickUntil(kLoadOkX, kLoadOkY, [&] { return !dialogShown(); })) << Evidence("large-ok");
    ASSERT_TRUE(ParkPointer());

    // Through the read, the parts, the display list and the drawing: every
    // ping is answered, until the program shows over the table.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    bool drawn = false;
    while (!drawn && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(Answers()) << "the window stopped answering during the load, after " << pings << " pings"
                               << Evidence("large-held");
        drawn = LogHas("GenerateDisplayList") && ScreenNow("large-drawn.png", ProgramDrawn);
    }
    ASSERT_TRUE(drawn) << "the program was never drawn" << Evidence("large-never-drawn");
    // And after it, while the drawing is shown.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Answers()) << "the window stopped answering after the load" << Evidence("large-after");
    }
    std::printf("%d pings answered, the longest in %.2f s\n", pings, longest);

    // The board jogging, a termination request: the board stops and the
    // program ends in order.
    const float x0 = simulator->Snapshot().position[0];
    ASSERT_TRUE(KeyDown("Right"));
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().position[0] > x0 + 0.1f; })) << "X did not move";
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << "the board kept moving";
    std::printf("the board stopped %.2f s after the request\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    std::optional<int> status;
    ASSERT_TRUE(WaitUntil([&] { return (status = Exited()).has_value(); }, std::chrono::seconds(60)))
        << "the program did not end" << Log();
    (void)KeyUp("Right");
    EXPECT_EQ(*status, 0);
    const boardsim::BoardSnapshot end = simulator->Snapshot();
    EXPECT_TRUE(end.idle);
    EXPECT_FALSE(end.torchOn);
    EXPECT_EQ(end.queued, 0u);
    EXPECT_TRUE(LogHas("Stop requested (signal " + std::to_string(SIGTERM) + ").")) << Log();
    EXPECT_TRUE(LogHas("Leaving with the machine active")) << Log();
    EXPECT_TRUE(LogHas("\nZuRirovo terminated.")) << Log();
}

}  // namespace
