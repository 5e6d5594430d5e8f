// A large generated nest loaded through the load dialog in the program's own
// window, against the board simulator: the window's event loop (which draws
// every few turns) keeps answering all through the load and the drawing of
// the program and after it, the status line saying while the drawing is
// made, and a termination request then stops the board and ends the program
// in order. The drawing of a large program once held
// the window for minutes in a single frame, and a request to stop was only
// seen between frames. A nest wider than the view's first depth range is
// drawn too: framing one once left the whole table beyond the far clip.
// And a large nest started: the window answers until the board has the run.
// And a termination request while a large start is prepared: the program
// ends at once, the board never sent the run.
// And a termination request during a restore or a save of a large job: the
// program ends at once and the work file is left whole.
// And with a large nest in view, a short press is taken however long a frame.
// And the program's memory from the load through a kerf, an alignment, a
// start and a save stays within the budget the load checks before it reads.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main/CuttingSession.h"
#include "app/main/WindowPing.h"
#include "core/StringUtils.h"
#include "core/Translation.h"
#include "params/CncDb.h"
#include "parts/CncProgramFile.h"
#include "support/CiSkip.h"
#include "support/FileText.h"

namespace {

namespace fs = std::filesystem;

// About 930 parts: large enough that drawing it whole in one frame holds a
// sanitised build's window for many seconds, small enough to load in well
// under a minute on a busy machine.
constexpr int kLines = 40000;
// Large enough that a sanitised build takes seconds to write its work file
// (about 40 MB), so the window is seen drawing while it is written.
constexpr int kSaveLines = 100000;
// A nest the sanitised suite loads in well under a minute; the table is
// made large enough and the soft limits are off.
constexpr int kStartLines = 100000;
// The largest nest the memory budget is stated for, framed whole: a frame
// that draws all its contours takes most of a second on the software
// renderer.
constexpr int kWholeNestLines = 1400000;
// A nest whose start a sanitised build prepares for many seconds.
constexpr int kTerminationLines = 400000;
// From a termination request to the end of the work beside the window with
// a start being prepared: a frame and a few thousand segments of the
// preparation, with room for a busy machine. The preparation once ran on to
// its end first, seconds on a large nest.
constexpr double kTerminationBoundS = 3.0;
constexpr int kIdTableSize = 10000;
constexpr int kIdSoftLimitsOn = 19;
// A job whose restore, and whose save, takes a sanitised build several
// seconds on a busy machine, small enough to load and save first in well
// under a minute.
constexpr int kTerminationWorkLines = 200000;
// From a termination request to the program's end with a restore or a save
// under way: a frame, a piece of the file and the leaving, with room for a
// sanitised build on a busy machine. Both once ran on to their end first.
constexpr double kTerminationWorkBoundS = 1.5;
// Lines of the nest a termination request meets while its start is being
// prepared or its job restored or saved: ZU_TERMINATION_LINES (1400000 in
// the release build gives the figures the operator meets), or the test's
// own nest, which the sanitised build works on for many seconds.
int TerminationLines(int fallback) {
    const char* named = std::getenv("ZU_TERMINATION_LINES");
    return named != nullptr && *named != '\0' ? std::atoi(named) : fallback;
}
// A work file whole: its magic, a payload length that matches the file's
// size, and the CRC-32 of everything before the last four bytes.
bool WorkFileWhole(const std::string& bytes) {
    constexpr std::size_t kHeader = 10, kCheck = 4;
    if (bytes.size() < kHeader + kCheck || bytes.compare(0, 6, "ZUWORK") != 0)
        return false;
    const auto u32 = [&](std::size_t at) {
        uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return value;
    };
    const std::size_t payload = bytes.size() - kHeader - kCheck;
    return u32(6) == payload && u32(bytes.size() - kCheck) == Crc32(0, bytes.data(), bytes.size() - kCheck);
}
// Lines of the nest the memory budget is measured on: ZU_BUDGET_LINES, or
// the nest the sanitised suite loads in well under a minute.
int BudgetLines() {
    const char* named = std::getenv("ZU_BUDGET_LINES");
    return named != nullptr && *named != '\0' ? std::atoi(named) : kStartLines;
}
// A figure of the process's /proc status in KiB ("VmRSS", "VmHWM"); 0 when unread.
long long StatusKiB(pid_t process, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::atoll(line.c_str() + field.size() + 1);
    }
    return 0;
}
// What a ping may take during the start: a busy machine's frame and more,
// far less than the start once held the window for.
constexpr double kStartPingBoundS = 3.0;
// A window that does not answer twice in a row for this long is held. The
// drawing of a large program once held it for minutes; a frame that draws a
// large nest whole on the software renderer, under the sanitizers on a
// machine loaded far past its cores, was seen to take over twelve seconds.
constexpr int kPingBoundMs = 30000;
// The menu and its Restore work and Save work items.
constexpr int kMenuX = 38, kMenuY = 28, kMenuItemX = 89;
constexpr int kMenuRestoreWorkY = 119, kMenuSaveWorkY = 147, kMenuExitY = 339;

class LargeProgramWindowTest : public CuttingSession {
protected:
    // The benchmark nest generator's output, with these options, as the
    // load dialog's only program; false when it cannot be run. The generator
    // is the one ZU_GEN_NEST names (as for the benchmarks), or the one
    // beside the checkout.
    bool MakeNest(const std::string& options) {
        const char* named = std::getenv("ZU_GEN_NEST");
        const fs::path generator = named != nullptr && *named != '\0'
                                       ? fs::path(named)
                                       : fs::path(ZU_CORPUS_DIR).parent_path() / "bench" / "gen_nest.py";
        const fs::path nest = ProgramFolder() / "nest.nc";
        const std::string made = "/usr/bin/python3 '" + generator.string() + "' " + options + " -o '" +
                                 nest.string() + "' >/dev/null";
        return std::system(made.c_str()) == 0;
    }
    // Pings the window; false when it did not answer twice in a row. The
    // longest answer is kept.
    bool Answers() {
        const auto start = std::chrono::steady_clock::now();
        const bool answered = PingWindow(window, kPingBoundMs) || PingWindow(window, kPingBoundMs);
        longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++pings;
        return answered;
    }
    // The first program through the load dialog, until it is drawn over the
    // table, the window answering all the while; prefix names the pictures.
    void LoadUntilDrawn(const std::string& prefix, bool (*shown)(const Screenshot&) = ProgramDrawn) {
        ASSERT_NO_FATAL_FAILURE(ChooseTheFirstProgram());
        const auto dialogShown = [&] { return ScreenNow(prefix + "-load-dialog.png", LoadDialogShown); };
        ASSERT_TRUE(ClickUntil(kLoadOkX, kLoadOkY, [&] { return !dialogShown(); })) << Evidence(prefix + "-ok");
        ASSERT_TRUE(ParkPointer());
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        bool drawn = false;
        while (!drawn && std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(Answers()) << "the window stopped answering during the load" << Evidence(prefix + "-load-held");
            drawn = LogHas("GenerateDisplayList") && ScreenNow(prefix + "-drawn.png", shown);
        }
        ASSERT_TRUE(drawn) << "the program was never drawn" << Evidence(prefix + "-never-drawn");
        std::printf("%d pings answered during the load, the longest in %.2f s\n", pings, longest);
    }
    // The table lit over a large area: a nest so large in view that its
    // parts' outlines cover their fill.
    static bool NestLit(const Screenshot& s) {
        return s.Count(110, 70, 930, 630, [](const Pixel& p) { return p.r + p.g + p.b > 150; }) > 20000;
    }
    // Waits until the log holds text count times.
    bool LogHasTimes(const std::string& text, int count, std::chrono::milliseconds bound) {
        return WaitUntil(
            [&] {
                const std::string log = Log();
                int found = 0;
                for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                    ++found;
                return found >= count;
            },
            bound);
    }
    // The nest drawn over the table: a large one shows as a white field,
    // without the colours of a smaller one's lines.
    static bool NestDrawn(const Screenshot& s) {
        return ProgramDrawn(s) ||
               s.Count(110, 70, 930, 630, [](const Pixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; }) > 20000;
    }
    // A press held well over a frame: this test is about memory, and the
    // frames that redraw the whole nest after a change take seconds on a
    // busy machine.
    bool HeldPress(int x, int y) {
        return XClient("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                       " mousedown 1 sleep 1.5 mouseup 1") &&
               ParkPointer();
    }
    // The menu open: its Exit item stands out from the view.
    static bool MenuShown(const Screenshot& s) { return ColourDistance(s.At(150, kMenuExitY), s.At(150, 600)) > 30; }
    // The menu opened and one of its items chosen.
    void ChooseFromTheMenu(int itemY, const std::string& prefix) {
        ASSERT_TRUE(ClickUntil(kMenuX, kMenuY, [&] { return ScreenNow(prefix + "-menu.png", MenuShown); }))
            << "no menu" << Evidence(prefix + "-menu");
        ASSERT_TRUE(ClickUntil(kMenuItemX, itemY, [&] { return !ScreenNow(prefix + "-menu.png", MenuShown); }))
            << "the menu stayed open" << Evidence(prefix + "-menu-open");
    }
    // The loaded program saved as the work, to its end and its message read;
    // what the file then holds.
    std::string SaveTheWork(const std::string& prefix) {
        const fs::path workFile = scratch / "work.zuwf";
        ChooseFromTheMenu(kMenuSaveWorkY, prefix);
        EXPECT_TRUE(WaitUntil([&] { return fs::is_regular_file(workFile); }, std::chrono::minutes(3)))
            << "the work was not saved" << Evidence(prefix + "-save");
        EXPECT_TRUE(ScreenShows(prefix + "-saved.png", MessageShown)) << Evidence(prefix + "-saved");
        EXPECT_TRUE(HoldKeyUntil("Return", [&] {
            return ScreenNow(prefix + "-read.png", [](const Screenshot& s) { return !MessageShown(s); });
        })) << "the message stays" << Evidence(prefix + "-read");
        return ReadFileText(workFile);
    }
    // A termination request during what (a restore, a save): the program
    // ends within the bound, in order, the board at rest and unlit.
    void ExpectTheRequestEndsTheProgram(const std::string& what, int lines) {
        const auto asked = std::chrono::steady_clock::now();
        const auto since = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        };
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        std::optional<int> status;
        double workEndedS = -1;
        ASSERT_TRUE(WaitUntil([&] {
            if (workEndedS < 0 && LogHas("Leaving: the work beside the window is ended."))
                workEndedS = since();
            return (status = Exited()).has_value();
        }, std::chrono::minutes(1))) << "the program did not end" << Log();
        const double took = since();
        const std::string log = Log();
        const std::size_t closed = log.find("Leaving: the window closed in ");
        const std::string leaving =
            closed == std::string::npos ? std::string() : log.substr(closed, log.find('\n', closed) - closed);
        std::printf("%d lines: the program ended %.2f s after the request during the %s, the work beside the "
                    "window %.2f s; %s\n",
                    lines, took, what.c_str(), workEndedS, leaving.c_str());
        EXPECT_LT(took, kTerminationWorkBoundS) << "the program waited for the " << what << Log();
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(LogHas("Stop requested (signal " + std::to_string(SIGTERM) + ").")) << Log();
        EXPECT_TRUE(LogHas("\nZuRirovo terminated.")) << Log();
        const boardsim::BoardSnapshot board = simulator->Snapshot();
        EXPECT_TRUE(board.idle);
        EXPECT_FALSE(board.torchOn);
    }
    // The saves' temporary files left in the program's folder.
    std::vector<std::string> SaveLeftovers() const {
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(scratch)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".work.zuwf", 0) == 0)
                left.push_back(name);
        }
        return left;
    }
    double longest = 0;
    int pings = 0;
};

TEST_F(LargeProgramWindowTest, TheWindowKeepsAnsweringThroughTheLoadAndATerminationRequestStopsTheBoard) {
    if (!MakeNest("--lines " + std::to_string(kLines))) {
        ZU_SKIP_OR_FAIL_UNDER_CI("cannot run the nest generator");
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
    // The frames that made the drawing said so on the status line, which
    // then went back to what the machine is.
    const std::string drawingLog = Log();
    const size_t drawing = drawingLog.find(std::string("Status: ") + Translate("statusDrawing"));
    EXPECT_NE(drawing, std::string::npos) << "nothing said the program was being drawn" << drawingLog;
    EXPECT_LT(drawing, drawingLog.rfind("Status: ")) << "the line still says the program is being drawn";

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

// A large nest saved as the work from the menu: the window keeps answering
// and shows the save running while the file is encoded and written, and the
// file comes whole. Writing it on the window's thread once held the window
// for the whole save, with nothing on screen to say why.
TEST_F(LargeProgramWindowTest, TheWindowShowsTheWorkBeingSavedAndKeepsAnswering) {
    if (!MakeNest("--lines " + std::to_string(kSaveLines))) {
        ZU_SKIP_OR_FAIL_UNDER_CI("cannot run the nest generator");
    }
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(LoadUntilDrawn("save"));

    // The work file goes to the program's current folder (the test's own),
    // replaced whole, so it is there only once written.
    const fs::path workFile = scratch / "work.zuwf";
    ASSERT_TRUE(ClickUntil(kMenuX, kMenuY, [&] { return ScreenNow("save-menu.png", MenuShown); }))
        << "no menu" << Evidence("save-menu");
    ASSERT_TRUE(ClickUntil(kMenuItemX, kMenuSaveWorkY, [&] { return !ScreenNow("save-menu.png", MenuShown); }))
        << "the menu stayed open" << Evidence("save-menu-open");
    pings = 0;
    longest = 0;
    const auto written = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!fs::is_regular_file(workFile) && std::chrono::steady_clock::now() < written) {
        ASSERT_TRUE(Answers()) << "the window stopped answering during the save, after " << pings << " pings"
                               << Evidence("save-held");
    }
    ASSERT_TRUE(fs::is_regular_file(workFile)) << "the work was not saved" << Evidence("save-not-written");
    std::printf("%d pings answered during the save, the longest in %.2f s; %ju bytes\n", pings, longest,
                static_cast<std::uintmax_t>(fs::file_size(workFile)));
    // The window says in its log when it first drew the save running: a
    // busy machine's save may end between two pictures of the screen.
    EXPECT_TRUE(LogHas("The work save is shown running.")) << "the save was never shown running" << Log();
    std::ifstream in(workFile, std::ios::binary);
    char magic[6] = {};
    in.read(magic, sizeof magic);
    EXPECT_EQ(std::string(magic, sizeof magic), "ZUWORK");
    // And then that it is done.
    EXPECT_TRUE(ScreenShows("save-done.png", MessageShown))
        << "the end of the save was not shown" << Evidence("save-done");
}

// The nest of the test above laid 120 parts a row: 13.2 m by 0.64 m. Framed
// whole, the eye stands 27 m above the table, past the 20 m that the far
// clip once stayed at whatever the framing, and the table stayed black:
// neither the program nor the tool's cross was drawn. What shows the fault is
// the nest's width, not its number of lines (a near-square nest needs about
// 220,000 lines to reach that far).
TEST_F(LargeProgramWindowTest, ANestWiderThanTheFirstDepthRangeIsDrawnWithTheToolCross) {
    if (!MakeNest("--lines " + std::to_string(kLines) + " --cols 120")) {
        ZU_SKIP_OR_FAIL_UNDER_CI("cannot run the nest generator");
    }
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(ChooseTheFirstProgram());
    const auto dialogShown = [&] { return ScreenNow("wide-load-dialog.png", LoadDialogShown); };
    ASSERT_TRUE(ClickUntil(kLoadOkX, kLoadOkY, [&] { return !dialogShown(); })) << Evidence("wide-ok");
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(WaitForLog("GenerateDisplayList", std::chrono::minutes(3))) << "not loaded" << Evidence("wide-load");

    // Over the black table, away from every panel: the parts (outlines and
    // fill) and the orange cross at the tool, which stands at the nest's
    // lower left corner.
    const auto shown = [](const Screenshot& s) {
        const int lit = s.Count(110, 70, 930, 630, [](const Pixel& p) { return p.r + p.g + p.b > 150; });
        const int cross = s.Count(110, 70, 930, 630, [](const Pixel& p) {
            return p.r > 180 && p.g > 60 && p.g < 170 && p.b < 60;
        });
        return lit > 2000 && cross > 30;
    };
    ASSERT_TRUE(ScreenShows("wide-drawn.png", shown, std::chrono::minutes(2)))
        << "the nest and the tool's cross were never drawn" << Evidence("wide-never-drawn");
    std::printf("drawn %.1f s after the load was asked for\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
}

// Iniciar on a large nest: the window keeps answering from the press until
// the board has the run's first commands, and the run then stops at a
// press of Parar with the board at rest and unlit. The path of the parts
// left, its bounds and its estimate are made beside the window: its loop
// turns between the press being taken and the board's first command, which
// a start made whole in the frame of the press never lets it do.
TEST_F(LargeProgramWindowTest, TheWindowKeepsAnsweringWhileALargeProgramIsStarted) {
    if (!MakeNest("--lines " + std::to_string(kStartLines))) {
        ZU_SKIP_OR_FAIL_UNDER_CI("cannot run the nest generator");
    }
    {
        CncDb db(database.string());
        ASSERT_TRUE(db.WriteConfigParameter(kIdTableSize, "20000,20000"));
        ASSERT_TRUE(db.WriteConfigParameter(kIdSoftLimitsOn, "0"));
    }
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(LoadUntilDrawn("start"));
    ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
    // Leads reach left of and below the nest's zero.
    ASSERT_TRUE(HoldKeyUntil("Right", [&] { return simulator->Snapshot().position[0] > 80.0f; }));
    ASSERT_TRUE(HoldKeyUntil("Up", [&] { return simulator->Snapshot().position[1] > 80.0f; }));
    ASSERT_NO_FATAL_FAILURE(SetOriginHere());

    pings = 0;
    longest = 0;
    const size_t before = simulator->Records().size();
    const auto sent = [&] {
        const std::vector<boardsim::BoardRecord> records = simulator->Records();
        return std::any_of(records.begin() + static_cast<std::ptrdiff_t>(before), records.end(), IsMotion);
    };
    // The press is taken once its trace is out; a ping answered after that
    // and before the board has a command was answered by a loop that turned
    // while the start was being made.
    const std::string pressTaken = "ZuCncPresenter::CmdCycleStart";
    ASSERT_FALSE(OutputHas(pressTaken));
    int answeredWhileStarting = 0;
    ASSERT_TRUE(Click(CommandX(kStart), kCommandY));
    const auto pressed = std::chrono::steady_clock::now();
    while (!sent() && std::chrono::steady_clock::now() < pressed + std::chrono::minutes(3)) {
        const bool taken = OutputHas(pressTaken);
        ASSERT_TRUE(Answers()) << "the window stopped answering during the start" << Evidence("start-held");
        if (taken && !sent())
            ++answeredWhileStarting;
    }
    ASSERT_TRUE(sent()) << "the run never reached the board: " << Status() << Evidence("start-not-sent");
    std::printf("%d pings answered during the start (%d after the press was taken), the longest in %.2f s; the "
                "first command after %.2f s\n",
                pings, answeredWhileStarting, longest,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count());
    EXPECT_GT(answeredWhileStarting, 0) << "the start was made in the frame of the press";
    EXPECT_LT(longest, kStartPingBoundS) << "the window stood still during the start";
    EXPECT_TRUE(StatusBecomes("statusExecuting")) << Status() << Evidence("start-status");
    // Between the press and the run the line said the start was being
    // prepared, not that the machine was ready.
    const std::string log = Log();
    const size_t preparing = log.find(std::string("Status: ") + Translate("statusPreparing"));
    EXPECT_NE(preparing, std::string::npos) << "the line read as ready while the start was prepared" << log;
    EXPECT_LT(preparing, log.rfind(std::string("Status: ") + Translate("statusExecuting")));

    ASSERT_TRUE(ClickUntil(CommandX(kStop), kCommandY, [&] { return simulator->Snapshot().idle; }))
        << "the run did not stop" << Evidence("start-stop");
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().queued == 0 && !simulator->Snapshot().torchOn; }));
}

// The whole largest nest in view: a press of 100 ms, the pointer moved on as
// the hand lifts, is taken every time. The menu opens on one such press and
// closes on the next, three times over. A press and release that both fell
// inside one long frame were taken where the pointer was when the next frame
// began, and the command was lost; and every frame drew the whole nest again.
TEST_F(LargeProgramWindowTest, AShortPressIsTakenWhileALargeNestIsInView) {
    if (!MakeNest("--lines " + std::to_string(kWholeNestLines))) {
        ZU_SKIP_OR_FAIL_UNDER_CI("cannot run the nest generator");
    }
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(LoadUntilDrawn("press", NestLit));
    // How long the window takes to answer with the nest drawn and still.
    pings = 0;
    longest = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(Answers()) << "the window stopped answering with the nest in view" << Evidence("press-held");
    }
    std::printf("%d pings answered with the whole nest in view, the longest in %.3f s\n", pings, longest);
    // One press each, never repeated: the pointer goes down, 100 ms later
    // up, and straight away to the far corner.
    const auto press = [&] {
        return XClient("xdotool mousemove " + std::to_string(kMenuX) + " " + std::to_string(kMenuY) +
                       " sleep 0.1 mousedown 1 sleep 0.1 mouseup 1 mousemove " + std::to_string(kWidth - 1) +
                       " " + std::to_string(kHeight - 1));
    };
    const auto menuShown = [&] { return ScreenNow("press-menu.png", MenuShown); };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(press());
        EXPECT_TRUE(WaitUntil(menuShown, std::chrono::seconds(30))) << "the press was lost" << Evidence("press-open");
        ASSERT_TRUE(press());
        EXPECT_TRUE(WaitUntil([&] { return !menuShown(); }, std::chrono::seconds(30)))
            << "the press that closes the menu was lost" << Evidence("press-close");
    }
}

// The memory the load checks for before it reads a program holds for what
// the operator then does with it, in the program with its drawing: the kerf
// and the alignment each make the program again beside the one shown, which
// stays whole until the new one is, and a start and a save come on top. The
// budget once stated left out the two programs held at once, and a machine
// that had just enough for it ran out of memory at the alignment.
TEST_F(LargeProgramWindowTest, TheMemoryBudgetHoldsFromTheLoadThroughAnAlignmentAStartAndASave) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own memory is no measure of the program's";
#endif
    const int lines = BudgetLines();
    if (!MakeNest("--lines " + std::to_string(lines))) {
        ZU_SKIP_OR_FAIL_UNDER_CI("cannot run the nest generator");
    }
    {
        CncDb db(database.string());
        ASSERT_TRUE(db.WriteConfigParameter(kIdTableSize, "100000,100000"));
        ASSERT_TRUE(db.WriteConfigParameter(kIdSoftLimitsOn, "0"));
        // The kerf of the cut settings, which the kerf switch applies.
        ASSERT_TRUE(db.SetSetting("Kerf", "1.5"));
    }
    ASSERT_NO_FATAL_FAILURE(Connected());
    // What the program holds before the load: the memory the load finds free
    // is what is left beside it.
    const long long beforeKiB = StatusKiB(pid, "VmRSS");
    ASSERT_GT(beforeKiB, 0);
    // A nest of a million lines and more takes minutes on a busy machine:
    // the waits are for the program, not for the window's answers.
    constexpr auto kBound = std::chrono::minutes(20);
    const std::string made = "GenerateDisplayList";
    ASSERT_NO_FATAL_FAILURE(ChooseTheFirstProgram());
    const auto dialogShown = [&] { return ScreenNow("budget-load-dialog.png", LoadDialogShown); };
    ASSERT_TRUE(ClickUntil(kLoadOkX, kLoadOkY, [&] { return !dialogShown(); })) << Evidence("budget-ok");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(LogHasTimes(made, 1, kBound)) << "nothing loaded" << Evidence("budget-load");
    ASSERT_TRUE(ScreenShows("budget-drawn.png", NestDrawn, kBound)) << Evidence("budget-drawn");
    // The kerf switched on, then Alinhar: each program made again and drawn.
    constexpr int kKerfX = 24, kKerfY = 473;
    ASSERT_TRUE(HeldPress(kKerfX, kKerfY));
    ASSERT_TRUE(LogHasTimes(made, 2, kBound)) << "the kerf made nothing" << Evidence("budget-kerf");
    ASSERT_TRUE(ScreenShows("budget-kerf.png", NestDrawn, kBound)) << Evidence("budget-kerf");
    ASSERT_TRUE(HeldPress(CommandX(kAlign), kCommandY));
    ASSERT_TRUE(LogHasTimes(made, 3, kBound)) << "the alignment made nothing" << Evidence("budget-align");
    ASSERT_TRUE(ScreenShows("budget-align.png", NestDrawn, kBound)) << Evidence("budget-align");
    const long long alignedKiB = StatusKiB(pid, "VmHWM");
    // A start, stopped once the board runs, and the work saved.
    ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
    ASSERT_TRUE(HoldKeyUntil("Right", [&] { return simulator->Snapshot().position[0] > 80.0f; }));
    ASSERT_TRUE(HoldKeyUntil("Up", [&] { return simulator->Snapshot().position[1] > 80.0f; }));
    ASSERT_NO_FATAL_FAILURE(SetOriginHere());
    ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY, [&] { return Status() == Translate("statusExecuting"); },
                           4, std::chrono::minutes(2)))
        << "the run did not start: " << Status() << Evidence("budget-start");
    ASSERT_TRUE(ClickUntil(CommandX(kStop), kCommandY, [&] { return simulator->Snapshot().idle; }))
        << "the run did not stop" << Evidence("budget-stop");
    const fs::path workFile = scratch / "work.zuwf";
    ASSERT_TRUE(ClickUntil(kMenuX, kMenuY, [&] { return ScreenNow("budget-menu.png", MenuShown); }))
        << "no menu" << Evidence("budget-menu");
    ASSERT_TRUE(ClickUntil(kMenuItemX, kMenuSaveWorkY, [&] { return !ScreenNow("budget-menu.png", MenuShown); }))
        << "the menu stayed open" << Evidence("budget-menu-open");
    ASSERT_TRUE(WaitUntil([&] { return fs::is_regular_file(workFile); }, kBound))
        << "the work was not saved" << Evidence("budget-save");
    ASSERT_TRUE(ScreenShows("budget-saved.png", MessageShown)) << Evidence("budget-saved");
    const long long peakKiB = StatusKiB(pid, "VmHWM");
    const double perLine = 1024.0 / lines;
    std::printf("%d lines: %lld KiB before the load; above it, the peak %.0f bytes a line through the alignment, "
                "%.0f through the save (%.0f with what the program held before)\n",
                lines, beforeKiB, static_cast<double>(alignedKiB - beforeKiB) * perLine,
                static_cast<double>(peakKiB - beforeKiB) * perLine, static_cast<double>(peakKiB) * perLine);
    // The load asked for its lines and the view's picture of them.
    EXPECT_LE(static_cast<double>(peakKiB - beforeKiB) * 1024.0, static_cast<double>(ProgramPeakBytes(lines)))
        << "the program outgrew the memory its load asked for";
}

// A termination request (the end of a desktop session) while the start of a
// large nest is being prepared beside the window: the preparation is given up
// where it stands, the board is never sent the run and is left at rest, the
// settings are written whole, and the program ends at once. The preparation
// once ran on to its end before the program could leave, seconds on a nest
// of a million lines.
TEST_F(LargeProgramWindowTest, ATerminationRequestWhileALargeStartIsPreparedEndsTheProgramAtRest) {
    const int lines = TerminationLines(kTerminationLines);
    if (!MakeNest("--lines " + std::to_string(lines))) {
        ZU_SKIP_OR_FAIL_UNDER_CI("cannot run the nest generator");
    }
    {
        CncDb db(database.string());
        ASSERT_TRUE(db.WriteConfigParameter(kIdTableSize, "100000,100000"));
        ASSERT_TRUE(db.WriteConfigParameter(kIdSoftLimitsOn, "0"));
    }
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(LoadUntilDrawn("termination", NestDrawn));
    ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
    ASSERT_TRUE(HoldKeyUntil("Right", [&] { return simulator->Snapshot().position[0] > 80.0f; }));
    ASSERT_TRUE(HoldKeyUntil("Up", [&] { return simulator->Snapshot().position[1] > 80.0f; }));
    ASSERT_NO_FATAL_FAILURE(SetOriginHere());

    const size_t before = simulator->Records().size();
    const auto sent = [&] {
        const std::vector<boardsim::BoardRecord> records = simulator->Records();
        return std::any_of(records.begin() + static_cast<std::ptrdiff_t>(before), records.end(), IsMotion);
    };
    const std::string preparing = std::string("Status: ") + Translate("statusPreparing");
    ASSERT_FALSE(LogHas(preparing));
    ASSERT_TRUE(Click(CommandX(kStart), kCommandY));
    ASSERT_TRUE(WaitForLog(preparing, std::chrono::minutes(2))) << "the start was not taken" << Evidence("termination-press");
    ASSERT_FALSE(sent()) << "the start was made before the request could come";
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const bool ended = WaitForLog("Leaving: the work beside the window is ended.", std::chrono::minutes(2));
    const double endedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    std::optional<int> status;
    ASSERT_TRUE(WaitUntil([&] { return (status = Exited()).has_value(); }, std::chrono::minutes(2)))
        << "the program did not end" << Log();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    // The program says how it left: the window closed while the program's
    // memory was given back beside it, both after the work beside the window
    // had ended and before the last line.
    const std::string log = Log();
    const std::size_t endedAt = log.find("Leaving: the work beside the window is ended.");
    const std::size_t closedAt = log.find("Leaving: the window closed in ");
    const std::size_t lastAt = log.find("\nZuRirovo terminated.");
    double closedS = -1;
    double releasedS = -1;
    double leftS = -1;
    if (closedAt != std::string::npos) {
        (void)std::sscanf(log.c_str() + closedAt,
                          "Leaving: the window closed in %lf s and the program's memory was given back beside it in "
                          "%lf s, %lf s after the frame loop ended.",
                          &closedS, &releasedS, &leftS);
    }
    std::printf("%d lines: the work beside the window ended %.2f s after the request, the program %.2f s; after "
                "the frame loop the window closed in %.2f s, the program's memory given back beside it in %.2f s, "
                "all of it %.2f s\n",
                lines, endedS, took, closedS, releasedS, leftS);
    ASSERT_TRUE(ended) << Log();
    ASSERT_NE(closedAt, std::string::npos) << log;
    EXPECT_LT(endedAt, closedAt) << log;
    EXPECT_LT(closedAt, lastAt) << log;
    EXPECT_GE(closedS, 0.0) << log;
    EXPECT_GE(releasedS, 0.0) << log;
    EXPECT_GE(leftS, 0.0) << log;
    EXPECT_LT(endedS, kTerminationBoundS) << "the program waited for the start it was preparing";
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(sent()) << "the run reached the board after the request";
    const boardsim::BoardSnapshot board = simulator->Snapshot();
    EXPECT_TRUE(board.idle);
    EXPECT_FALSE(board.torchOn);
    EXPECT_EQ(board.queued, 0u);
    EXPECT_TRUE(LogHas("Stop requested (signal " + std::to_string(SIGTERM) + ").")) << Log();
    EXPECT_TRUE(LogHas("\nZuRirovo terminated.")) << Log();
    // The settings were written as the program left: the origin set is kept.
    CncDb db(database.string());
    float x = 0;
    float y = 0;
    ASSERT_EQ(std::sscanf(db.GetSetting("ProgramOffset", "").c_str(), "%f,%f", &x, &y), 2);
    EXPECT_NEAR(x, originX, 0.01f);
    EXPECT_NEAR(y, originY, 0.01f);
}

// A termination request (the end of a desktop session) while a large job is
// restored from the work file: the restore is given up where it stands, the
// program ends at once and the file stays as it was. The restore and the
// drawing of the restored job once ran on to their end first, seconds on a
// large job.
TEST_F(LargeProgramWindowTest, ATerminationRequestDuringARestoreEndsTheProgramAtOnce) {
    const int lines = TerminationLines(kTerminationWorkLines);
    if (!MakeNest("--lines " + std::to_string(lines))) {
        ZU_SKIP_OR_FAIL_UNDER_CI("cannot run the nest generator");
    }
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(LoadUntilDrawn("restore-end", NestDrawn));
    const std::string saved = SaveTheWork("restore-end");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(WorkFileWhole(saved));
    // Started again with nothing loaded, as a restore is used: the frames
    // are quick, and the request meets the restore alone.
    StopProgram();
    ASSERT_NO_FATAL_FAILURE(Connected());
    // A job is restored only on a referenced machine.
    ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
    const std::size_t from = Log().size();
    const std::string restoring = "Restoring the work from work.zuwf.";
    ChooseFromTheMenu(kMenuRestoreWorkY, "restore-end");
    ASSERT_TRUE(WaitUntil([&] { return Log().find(restoring, from) != std::string::npos; }))
        << "the restore was not taken" << Evidence("restore-end-taken");
    // Under way, long before its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string restored = "GenerateDisplayList (made beside the window)";
    ASSERT_EQ(Log().find(restored, from), std::string::npos) << "the restore ended before the request";
    ASSERT_NO_FATAL_FAILURE(ExpectTheRequestEndsTheProgram("restore", lines));
    EXPECT_EQ(ReadFileText(scratch / "work.zuwf"), saved) << "the restore changed the work file";
}

// The same during a save of the work: the save is given up, the file of
// before stays as it was and no temporary file is left beside it. The save
// once ran on to its end first.
TEST_F(LargeProgramWindowTest, ATerminationRequestDuringASaveEndsTheProgramAtOnceAndKeepsTheFileWhole) {
    const int lines = TerminationLines(kTerminationWorkLines);
    if (!MakeNest("--lines " + std::to_string(lines))) {
        ZU_SKIP_OR_FAIL_UNDER_CI("cannot run the nest generator");
    }
    // The file of before: the save neither reads it nor changes it until
    // its new one is whole.
    const fs::path workFile = scratch / "work.zuwf";
    const std::string before = "ZUWORK, an earlier job's file";
    {
        std::ofstream out(workFile, std::ios::binary);
        out << before;
    }
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(LoadUntilDrawn("save-end", NestDrawn));
    ChooseFromTheMenu(kMenuSaveWorkY, "save-end");
    ASSERT_TRUE(WaitForLog("The work save is shown running.")) << "the save was not taken" << Evidence("save-end-taken");
    ASSERT_FALSE(OutputHas(std::string("SetErrortMessage ") + Translate("ecWorkSaved")))
        << "the save ended before the request";
    ASSERT_NO_FATAL_FAILURE(ExpectTheRequestEndsTheProgram("save", lines));
    // The file of before, or a new one whole: never a part of one.
    const std::string after = ReadFileText(workFile);
    EXPECT_TRUE(after == before || WorkFileWhole(after)) << "the work file was left broken";
    std::printf("the work file is the %s one\n", after == before ? "earlier" : "new");
    EXPECT_EQ(SaveLeftovers(), std::vector<std::string>{}) << "a save left its temporary file";
}

}  // namespace
