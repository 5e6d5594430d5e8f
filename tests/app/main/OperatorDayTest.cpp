// An operator's day at the table, done as an operator does it: the program in
// its window, against a board simulator that moves, with real clicks and
// keys. Each flow starts the program afresh on a new copy of the default
// database with a small G-code file in its program folder, and checks what
// the operator would see (screenshots, the status line the log keeps) and
// what the board was asked to do (the simulator's record).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main/CuttingSession.h"
#include "app/main/WindowClose.h"
#include "core/Translation.h"

namespace {

using boardsim::BoardRecord;
using boardsim::BoardSimulator;

constexpr const char* kProgram = "two-squares.nc";

// The menu button, top left.
constexpr int kMenuX = 38, kMenuY = 28;
// Its items "Restore work...", "Save work" and the last, "Exit...", and the
// leave dialog's OK.
constexpr int kMenuItemX = 89;
constexpr int kMenuRestoreWorkY = 119, kMenuSaveWorkY = 147, kMenuExitY = 339;
constexpr int kLeaveOkX = 651, kLeaveOkY = 441;
// The leave dialog with the warning is 460 x 230: its buttons move right and down.
constexpr int kLeaveMovingOkX = 721, kLeaveMovingCancelX = 824, kLeaveMovingButtonY = 466;

class OperatorDayTest : public CuttingSession {
protected:
    void SetUp() override {
        CuttingSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(PlaceProgram("main/two-squares.nc", kProgram));
    }

    // A part still to cut has a white outline; its left edge crosses y 380.
    static bool Outlined(const Screenshot& s, int edgeX) {
        return s.Count(edgeX - 4, 375, edgeX + 5, 385,
                       [](const Pixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; }) >= 5;
    }

    // The parts the row y 380 crosses, left to right, as the first and last x
    // of their blue-grey fill; and whether one is outlined (still to cut), on
    // either side: where the line falls between two pixels it is drawn faint.
    // The view frames a restored job a little differently from a loaded one.
    static std::vector<std::pair<int, int>> Parts(const Screenshot& s) {
        std::vector<std::pair<int, int>> parts;
        int run = 0;
        for (int x = 300; x < 930; ++x) {
            const Pixel p = s.At(x, 380);
            const bool fill = p.b > p.r + 30 && p.b > 60;
            if (fill && ++run == 20) {
                parts.emplace_back(x - 19, x);
            } else if (fill && run > 20) {
                parts.back().second = x;
            } else if (!fill) {
                run = 0;
            }
        }
        return parts;
    }
    static bool PartOutlined(const Screenshot& s, const std::pair<int, int>& part) {
        return Outlined(s, part.first - 1) || Outlined(s, part.second + 1);
    }
    // The leave dialog's warning that the machine moves: yellow text in the
    // middle of the screen.
    static bool LeaveWarningShown(const Screenshot& s) {
        return s.Count(430, 290, 870, 470, [](const Pixel& p) { return p.r > 200 && p.g > 200 && p.b < 80; }) > 50;
    }
    static bool MenuShown(const Screenshot& s) { return ColourDistance(s.At(150, kMenuExitY), s.At(650, 250)) > 30; }
    // A message box is centred on the table and as wide as its text: the
    // sign at its left stands further right for a short text.
    static bool ShortMessageShown(const Screenshot& s) {
        return s.Count(290, 330, 900, 420, [](const Pixel& p) { return p.r > 200 && p.g > 180 && p.b < 80; }) > 100;
    }

    void OpenMenu() {
        ASSERT_TRUE(ClickUntil(kMenuX, kMenuY, [&] { return ScreenNow("day-menu.png", MenuShown); }))
            << "no menu" << Evidence("menu");
    }
    // Return, held until the message box is gone (its OK moves with its text).
    void ReadTheMessage() {
        ASSERT_TRUE(HoldKeyUntil("Return", [&] {
            return ScreenNow("day-message-read.png", [](const Screenshot& s) { return !ShortMessageShown(s); });
        })) << "the message stays" << Evidence("message-read");
    }
    // The menu's "Exit...", then OK in the leave dialog: the program ends by
    // itself, with status 0.
    void LeaveFromTheMenu() {
        ASSERT_NO_FATAL_FAILURE(OpenMenu());
        const auto leaveDialogShown = [&] {
            return ScreenNow("day-leave.png",
                             [](const Screenshot& s) { return ColourDistance(s.At(650, 385), s.At(650, 250)) > 30; });
        };
        ASSERT_TRUE(ClickUntil(kMenuItemX, kMenuExitY, leaveDialogShown)) << "no leave dialog" << Evidence("menu-exit");
        std::optional<int> status;
        ASSERT_TRUE(ClickUntil(kLeaveOkX, kLeaveOkY, [&] { return (status = Exited()).has_value(); }))
            << "OK did not end the program" << Evidence("leave-ok");
        EXPECT_EQ(*status, 0);
    }

    // A message box is as wide as its text: OK moves with it.
    static constexpr int kMessageOkX = 851, kLinkMessageOkX = 951, kMessageOkY = 377;
    // The restart's message is wider still, nearly as wide as the window:
    // centred, its sign and its OK stand further out.
    static constexpr int kRestartMessageOkX = 1106;
    // "Not referenced: press Referenciar", the faded Iniciar's answer.
    static constexpr int kNotReferencedOkX = 1006;
    static bool RestartMessageShown(const Screenshot& s) {
        return s.Count(140, 345, 260, 400, [](const Pixel& p) { return p.r > 200 && p.g > 180 && p.b < 80; }) > 100;
    }
    // The start options' second button, under the first.
    static constexpr int kSecondOptionY = kFirstOptionY + 72;
    // The two squares' left edges, where the view frames the program.
    static constexpr int kLeftSquareEdgeX = 470, kRightSquareEdgeX = 731;
};

// Flow 1 (the rest of it is ProgramWindowTest's): the program opens its
// window, shows no link, connects and shows the connected machine's line,
// then leaves by its menu and the leave dialog, logging its end.
TEST_F(OperatorDayTest, StartsConnectsAndLeavesFromTheMenu) {
    std::string why;
    ASSERT_TRUE(Launch(why)) << why;
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusDisconected")) << Status() << Evidence("disconnected");
    ASSERT_TRUE(Connect()) << "no connect" << Evidence("connect");
    // Connected with nothing referenced, the line asks for a reference.
    ASSERT_TRUE(StatusBecomes("msgNotReferenced")) << Status() << Evidence("not-referenced");

    ASSERT_NO_FATAL_FAILURE(LeaveFromTheMenu());
    EXPECT_TRUE(LogHas("\nZuRirovo terminated.")) << Log();
}

// Flow 2: a G-code program from the program folder, opened through the load
// dialog, drawn, the axes referenced, the origin set and the program cut to
// its end: the board cut both squares, in the file's order, each lit at the
// pierce height, held the pierce time and lowered to the cut height.
TEST_F(OperatorDayTest, CutsAProgramFromTheProgramFolderToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    simulator->SetTimeScale(kFastBoard);
    // Both squares wait to be cut: outlined white.
    ASSERT_TRUE(ScreenShows("day-ready.png", [](const Screenshot& s) {
        return Outlined(s, kLeftSquareEdgeX) && Outlined(s, kRightSquareEdgeX);
    })) << Evidence("ready");
    ASSERT_NO_FATAL_FAILURE(CutToTheEnd());
    // Both cut: drawn still, no longer outlined.
    ASSERT_TRUE(ScreenShows("day-cut.png", [](const Screenshot& s) {
        return ProgramDrawn(s) && !Outlined(s, kLeftSquareEdgeX) && !Outlined(s, kRightSquareEdgeX);
    })) << "the view does not show both squares cut" << Evidence("cut-drawn");

    const std::vector<Cut> cuts = ExecutedCuts(Records());
    ASSERT_EQ(cuts.size(), 2u) << Evidence("cuts");
    for (const Cut& cut : cuts) {
        EXPECT_TRUE(cut.finished);
        EXPECT_NEAR(cut.pierceZ, kPierceHeight, 0.01f);
        EXPECT_EQ(cut.pierceMs, kPierceMs);
        EXPECT_NEAR(cut.cutZ, kCutHeight, 0.01f);
        // Each square is 20 mm wide, give or take the kerf.
        EXPECT_NEAR(cut.maxX - cut.minX, 20.0f, 3.0f);
        EXPECT_NEAR(cut.maxY - cut.minY, 20.0f, 3.0f);
    }
    // The left square first, the right one 40 mm further on.
    EXPECT_NEAR(cuts[1].minX - cuts[0].minX, 40.0f, 1.0f);
    EXPECT_NEAR(cuts[0].minX - originX, 10.0f, 3.0f);
    EXPECT_NEAR(cuts[0].minY - originY, 5.0f, 3.0f);
    // Nothing left on the board, the torch out and up.
    EXPECT_TRUE(simulator->Snapshot().idle);
    ExpectBoardAtRest();
}

// Flow 5, first part: Stop part-way through the second square, then Start
// and "Last stop position": the torch is lit again where it stopped and the
// program is cut to its end, without cutting the first square again.
TEST_F(OperatorDayTest, StopsPartWayAndResumesFromTheLastStop) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    // The board's time moves only as the test steps it, up the second
    // square's first side, and then stands while the operator reaches Stop:
    // at its own speed it finished the square in about two seconds, and on a
    // loaded machine the click could land after that.
    simulator->SetTimeScale(0.0);
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] {
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        if (s.torchOn && s.position[0] - originX > 52.0f && s.position[1] - originY > 10.0f)
            return true;
        simulator->Advance(50);
        return false;
    }, std::chrono::minutes(2))) << "the torch never reached the second square" << Evidence("second-square");
    ASSERT_TRUE(ClickUntil(CommandX(kStop), kCommandY, [&] { return Status() != Translate("statusExecuting"); }))
        << "Stop did not stop" << Evidence("stop");
    // The torch's rise after the stop takes the board's time.
    simulator->SetTimeScale(1.0);
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << Evidence("stopped-board");
    const boardsim::BoardSnapshot stopped = simulator->Snapshot();
    EXPECT_FALSE(stopped.torchOn);
    ASSERT_TRUE(ScreenShows("day-stopped.png", ProgramDrawn)) << Evidence("stopped");

    // Start now offers where to start from; the first choice is the last stop.
    // The board stands until the status line has shown the resumed cut: the
    // line is written as a frame is drawn, and a loaded machine's frames can
    // be further apart than the rest of the square takes.
    simulator->SetTimeScale(0.0);
    ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY,
                           [&] { return ScreenNow("day-start-options.png", StartOptionsShown); }))
        << "no start options after a stop" << Evidence("start-options");
    ASSERT_TRUE(ClickUntil(kFirstOptionX, kFirstOptionY, [&] { return Status() == Translate("statusExecuting"); }))
        << "the cut was not resumed" << Evidence("resume");
    simulator->SetTimeScale(1.0);
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusIdle", std::chrono::seconds(60)))
        << "the resumed cut did not end: " << Status() << Evidence("resume-end");
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; }));
    ASSERT_TRUE(ScreenShows("day-resumed.png", ProgramDrawn)) << Evidence("resumed");

    const std::vector<Cut> cuts = ExecutedCuts(Records());
    ASSERT_EQ(cuts.size(), 3u) << "the first square, the stopped second, its resumption" << Evidence("resume-cuts");
    EXPECT_TRUE(cuts[0].finished);
    EXPECT_FALSE(cuts[1].finished);
    EXPECT_TRUE(cuts[2].finished);
    // Lit again at the stop, at the pierce height, after the pierce time.
    EXPECT_NEAR(cuts[2].pierceX, stopped.position[0], 1.0f);
    EXPECT_NEAR(cuts[2].pierceY, stopped.position[1], 1.0f);
    EXPECT_NEAR(cuts[2].pierceZ, kPierceHeight, 0.01f);
    EXPECT_EQ(cuts[2].pierceMs, kPierceMs);
    EXPECT_GT(cuts[2].minX - cuts[0].minX, 35.0f) << "the resumption went back to the first square";
    ExpectBoardAtRest();
}

// Flow 5, second part: the board loses the arc while the first square is
// cut and stops with its fault; the operator reads the message, then Start and
// "Position of arc loss" light the torch again where the arc went out, and
// the program is cut to its end.
TEST_F(OperatorDayTest, ResumesFromWhereTheArcWasLost) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] {
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        return s.torchOn && s.position[1] - originY > 12.0f && s.position[0] - originX < 20.0f;
    }, std::chrono::seconds(60))) << "the torch never cut the first square" << Evidence("first-square");
    constexpr uint32_t kArcLostFault = 5;
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.InjectStopFault(kArcLostFault, 0); });
    const boardsim::BoardSnapshot lost = simulator->Snapshot();
    // The operator is told, in a message over the table.
    ASSERT_TRUE(WaitUntil([&] { return OutputHas(std::string("SetErrortMessage ") + Translate("ecArcLostFault")); }))
        << "the arc loss is not reported: " << Status() << Evidence("arc-lost");
    ASSERT_TRUE(ScreenShows("day-arc-lost.png", MessageShown)) << "no message" << Evidence("arc-lost-screen");
    ASSERT_TRUE(ClickUntil(kMessageOkX, kMessageOkY,
                           [&] { return ScreenNow("day-arc-lost-read.png", [](const Screenshot& s) { return !MessageShown(s); }); }))
        << "the message stays" << Evidence("arc-lost-ok");
    ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY,
                           [&] { return ScreenNow("day-arc-options.png", StartOptionsShown); }))
        << "no start options after the arc loss" << Evidence("arc-options");
    ASSERT_TRUE(ClickUntil(kFirstOptionX, kFirstOptionY, [&] { return Status() == Translate("statusExecuting"); }))
        << "the cut was not resumed" << Evidence("arc-resume");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusIdle", std::chrono::seconds(60)))
        << "the resumed cut did not end: " << Status() << Evidence("arc-resume-end");
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; }));

    const std::vector<Cut> cuts = ExecutedCuts(Records());
    ASSERT_EQ(cuts.size(), 3u) << "the first square lost, resumed, then the second" << Evidence("arc-cuts");
    EXPECT_FALSE(cuts[0].finished);
    EXPECT_TRUE(cuts[1].finished);
    EXPECT_TRUE(cuts[2].finished);
    EXPECT_NEAR(cuts[1].pierceX, lost.position[0], 1.0f);
    EXPECT_NEAR(cuts[1].pierceY, lost.position[1], 1.0f);
    EXPECT_NEAR(cuts[1].pierceZ, kPierceHeight, 0.01f);
    EXPECT_NEAR(cuts[2].minX - cuts[1].minX, 40.0f, 1.0f);
    EXPECT_FALSE(simulator->Snapshot().torchOn);
}

// Flow 5, third part: the link to the board is lost while a program is cut
// (the board gone, as with a pulled cable): the screen shows the machine
// disconnected, and when a board answers again and the operator connects,
// nothing of the interrupted program is sent to it.
TEST_F(OperatorDayTest, ALostLinkShowsDisconnectedAndQueuesNoMotion) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().torchOn; }, std::chrono::seconds(60)))
        << "the torch was never lit" << Evidence("link-cutting");
    BoardSimulator::Options options = simulator->GetOptions();
    simulator.reset();
    ASSERT_TRUE(StatusBecomes("statusDisconected")) << "no link, yet: " << Status() << Evidence("link-lost");
    // The operator is told, in a message over the table, and closes it.
    ASSERT_TRUE(ScreenShows("day-link-lost.png", MessageShown)) << Evidence("link-lost-screen");
    ASSERT_TRUE(ClickUntil(kLinkMessageOkX, kMessageOkY,
                           [&] { return ScreenNow("day-link-read.png", [](const Screenshot& s) { return !MessageShown(s); }); }))
        << "the message stays" << Evidence("link-lost-ok");
    ASSERT_TRUE(ParkPointer());

    simulator = std::make_unique<BoardSimulator>(options);
    ASSERT_EQ(simulator->Start(), 0);
    // At its first answer the board is stopped, the torch put out, before
    // anything else; the operator is told and closes the message.
    ASSERT_TRUE(WaitUntil([&] { return OutputHas(std::string("SetErrortMessage ") + Translate("msgLinkBack")); }))
        << "the operator is not told the board answers again" << Evidence("link-back-told");
    {
        std::vector<CommandCode> sent;
        for (const BoardRecord& r : Records()) {
            if (r.code != CommandCode::GetStatus)
                sent.push_back(r.code);
        }
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0], CommandCode::Stop);
        EXPECT_EQ(sent[1], CommandCode::Spindle);
    }
    ASSERT_TRUE(ScreenShows("day-link-back.png", MessageShown)) << Evidence("link-back-screen");
    ASSERT_TRUE(HoldKeyUntil("Return", [&] {
        return ScreenNow("day-link-back-read.png", [](const Screenshot& s) { return !MessageShown(s); });
    })) << "the message stays" << Evidence("link-back-ok");
    ASSERT_TRUE(Connect()) << "no connect to the board back" << Evidence("link-back");
    ASSERT_TRUE(WaitUntil([&] { return Status() != Translate("statusDisconected") && !Status().empty(); }))
        << Evidence("link-back-status");
    for (const BoardRecord& r : Records()) {
        EXPECT_FALSE(IsMotion(r)) << "command " << static_cast<int>(r.code) << " line " << r.line
                                  << " sent after the link came back";
    }
    EXPECT_FALSE(simulator->Snapshot().torchOn);
}

// Leaving while a program is cut: the leave dialog says that the machine is
// moving; Cancel leaves the cut running, OK stops the board and puts its
// torch out before the program ends, so nothing goes on unwatched.
TEST_F(OperatorDayTest, LeavingDuringACutStopsTheBoardBeforeTheProgramEnds) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().torchOn; }, std::chrono::seconds(60)))
        << "the torch was never lit" << Evidence("leave-cutting");
    // Slowly, so that the cut is still running however long the dialog takes.
    simulator->SetTimeScale(0.2);
    ASSERT_NO_FATAL_FAILURE(OpenMenu());
    ASSERT_TRUE(ClickUntil(kMenuItemX, kMenuExitY, [&] { return ScreenNow("day-leave-moving.png", LeaveWarningShown); }))
        << "the leave dialog does not say the machine moves" << Evidence("leave-moving");
    ASSERT_TRUE(ScreenShows("day-leave-moving.png", LeaveWarningShown)) << Evidence("leave-moving-shown");

    ASSERT_TRUE(ClickUntil(kLeaveMovingCancelX, kLeaveMovingButtonY,
                           [&] { return ScreenNow("day-leave-cancelled.png", [](const Screenshot& s) { return !LeaveWarningShown(s); }); }))
        << "Cancel did not close the dialog" << Evidence("leave-cancel");
    EXPECT_FALSE(Exited().has_value());
    EXPECT_EQ(Status(), Translate("statusExecuting"));
    EXPECT_FALSE(simulator->Snapshot().idle) << "Cancel stopped the cut";

    ASSERT_NO_FATAL_FAILURE(OpenMenu());
    ASSERT_TRUE(ClickUntil(kMenuItemX, kMenuExitY, [&] { return ScreenNow("day-leave-moving-2.png", LeaveWarningShown); }))
        << Evidence("leave-moving-2");
    std::optional<int> status;
    ASSERT_TRUE(ClickUntil(kLeaveMovingOkX, kLeaveMovingButtonY, [&] { return (status = Exited()).has_value(); }))
        << "OK did not end the program" << Evidence("leave-moving-ok");
    EXPECT_EQ(*status, 0);
    const boardsim::BoardSnapshot end = simulator->Snapshot();
    EXPECT_TRUE(end.idle) << "the board goes on cutting with nobody watching";
    EXPECT_FALSE(end.torchOn) << "the torch stays lit with nobody watching";
    EXPECT_EQ(end.queued, 0u);
    EXPECT_TRUE(LogHas("The board stopped, torch off.")) << Log();
    EXPECT_TRUE(LogHas("\nZuRirovo terminated.")) << Log();
}

// Ended by a termination request in the middle of a cut (a shutdown of the
// computer, a service manager, kill): the program stops the board and puts
// its torch out as when the operator leaves, then closes as usual and
// reports success. It once ended at once and left the cut running.
TEST_F(OperatorDayTest, ATerminationRequestDuringACutStopsTheBoardBeforeTheProgramEnds) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().torchOn; }, std::chrono::seconds(60)))
        << "the torch was never lit" << Evidence("term-cutting");
    // Slowly, so that the cut is still running when the request comes.
    simulator->SetTimeScale(0.2);
    ASSERT_FALSE(simulator->Snapshot().idle);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    std::optional<int> status;
    ASSERT_TRUE(WaitUntil([&] { return (status = Exited()).has_value(); })) << "the program did not end" << Log();
    EXPECT_EQ(*status, 0);
    const boardsim::BoardSnapshot end = simulator->Snapshot();
    EXPECT_TRUE(end.idle) << "the board goes on cutting with nobody watching";
    EXPECT_FALSE(end.torchOn) << "the torch stays lit with nobody watching";
    EXPECT_EQ(end.queued, 0u);
    EXPECT_TRUE(LogHas("Stop requested (signal " + std::to_string(SIGTERM) + ").")) << Log();
    EXPECT_TRUE(LogHas("The board stopped, torch off.")) << Log();
    EXPECT_TRUE(LogHas("\nZuRirovo terminated.")) << Log();
}

// Flow 5, last part: stopped part-way, the job is saved from the menu and
// the program left; started again in the same folder (the board stayed on),
// it is connected and referenced, the job is restored from the menu and cut
// to its end. The restored program is drawn with the first square cut and
// the second still to cut, and the board cuts the second square only.
TEST_F(OperatorDayTest, SavesTheJobLeavesAndFinishesItAfterARestart) {
    // The origin away from where homing leaves the torch, so that only an
    // origin restored with the job puts the rest of it in its place.
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(LoadThroughTheDialog());
    ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
    // The jog and the first square quickly, the second at the board's own
    // speed, so that Stop lands part-way however slow a frame is.
    simulator->SetTimeScale(5.0);
    ASSERT_TRUE(HoldKeyUntil("Right", [&] { return simulator->Snapshot().position[0] > 15.0f; }))
        << "no jog to the right" << Evidence("work-jog-x");
    ASSERT_TRUE(HoldKeyUntil("Up", [&] { return simulator->Snapshot().position[1] > 10.0f; }))
        << "no jog up" << Evidence("work-jog-y");
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << Evidence("work-jogged");
    ASSERT_NO_FATAL_FAILURE(SetOriginHere());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] { return ToolX() > 40.0f; }, std::chrono::seconds(60)))
        << "the torch never went to the second square" << Evidence("work-to-second-square");
    simulator->SetTimeScale(1.0);
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().torchOn && ToolX() > 52.0f && ToolY() > 10.0f; },
                          std::chrono::seconds(60)))
        << "the torch never reached the second square" << Evidence("work-second-square");
    ASSERT_TRUE(ClickUntil(CommandX(kStop), kCommandY, [&] { return Status() != Translate("statusExecuting"); }))
        << "Stop did not stop" << Evidence("work-stop");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << Evidence("work-stopped-board");

    // The job goes to the work file in the program's current folder (the
    // test's own), replaced whole, so it is there only once written.
    const std::filesystem::path workFile = scratch / "work.zuwf";
    ASSERT_NO_FATAL_FAILURE(OpenMenu());
    ASSERT_TRUE(ClickUntil(kMenuItemX, kMenuSaveWorkY, [&] { return std::filesystem::is_regular_file(workFile); }))
        << "the work was not saved" << Evidence("work-save");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(ScreenShows("work-saved.png", ShortMessageShown)) << "no message" << Evidence("work-saved");
    ASSERT_NO_FATAL_FAILURE(ReadTheMessage());
    ASSERT_NO_FATAL_FAILURE(LeaveFromTheMenu());

    // Started again: nothing loaded, the axes to reference.
    const size_t before = Records().size();
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_FALSE(ScreenNow("work-empty.png", ProgramDrawn)) << "a program before the restore" << Evidence("work-empty");
    ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
    const size_t beforeRestore = Log().size();
    ASSERT_NO_FATAL_FAILURE(OpenMenu());
    ASSERT_TRUE(ClickUntil(kMenuItemX, kMenuRestoreWorkY, [&] { return ScreenNow("work-restoring.png", ShortMessageShown); }))
        << "no message after the restore" << Evidence("work-restore");
    ASSERT_TRUE(ParkPointer());
    EXPECT_FALSE(Exited().has_value()) << "the restore ended the program" << Evidence("work-restore-crash");
    ASSERT_NO_FATAL_FAILURE(ReadTheMessage());
    // Restored with its origin, ready to start: the first square drawn cut,
    // the second outlined, still to cut.
    ASSERT_TRUE(StatusBecomes("statusIdle")) << Status() << Evidence("work-restored-status");
    // Until then the line said that the restore was under way.
    EXPECT_TRUE(StatusShownSince(beforeRestore, "statusRestoring")) << Log().substr(beforeRestore);
    ASSERT_TRUE(ScreenShows("work-restored.png", [](const Screenshot& s) {
        const auto parts = Parts(s);
        return parts.size() == 2 && !PartOutlined(s, parts[0]) && PartOutlined(s, parts[1]);
    })) << "the restored job is not drawn as it was left" << Evidence("work-restored");

    simulator->SetTimeScale(5.0);
    ASSERT_NO_FATAL_FAILURE(CutToTheEnd());
    const std::vector<BoardRecord> all = Records();
    const std::vector<Cut> cuts = ExecutedCuts(std::vector<BoardRecord>(all.begin() + static_cast<long>(before), all.end()));
    ASSERT_EQ(cuts.size(), 1u) << "the second square alone was left to cut" << Evidence("work-cuts");
    const Cut& cut = cuts[0];
    EXPECT_TRUE(cut.finished);
    EXPECT_NEAR(cut.pierceZ, kPierceHeight, 0.01f);
    EXPECT_EQ(cut.pierceMs, kPierceMs);
    EXPECT_NEAR(cut.cutZ, kCutHeight, 0.01f);
    // The whole second square, where it lay before the restart: the origin
    // came back with the job.
    EXPECT_NEAR(cut.minX - originX, 50.0f, 3.0f);
    EXPECT_NEAR(cut.minY - originY, 5.0f, 3.0f);
    EXPECT_NEAR(cut.maxX - cut.minX, 20.0f, 3.0f);
    EXPECT_NEAR(cut.maxY - cut.minY, 20.0f, 3.0f);
    const boardsim::BoardSnapshot end = simulator->Snapshot();
    EXPECT_FALSE(end.torchOn);
    EXPECT_EQ(end.queued, 0u);
}

// Mid-shift the board is switched off and on (the link goes while it is
// off). Connected again, the program tells the operator why, asks for a new
// reference and will not start; referenced and with the origin set again,
// the program is cut whole.
TEST_F(OperatorDayTest, ABoardRestartedMidShiftIsReferencedAgainBeforeItCuts) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    simulator->SetLinkLost(true);
    ASSERT_TRUE(StatusBecomes("statusDisconected")) << "no link, yet: " << Status() << Evidence("restart-lost");
    ASSERT_TRUE(ScreenShows("day-restart-link-lost.png", MessageShown)) << Evidence("restart-lost-screen");
    ASSERT_TRUE(ClickUntil(kLinkMessageOkX, kMessageOkY,
                           [&] { return ScreenNow("day-restart-link-read.png", [](const Screenshot& s) { return !MessageShown(s); }); }))
        << "the message stays" << Evidence("restart-lost-ok");
    ASSERT_TRUE(ParkPointer());
    simulator->PowerCycle();
    simulator->SetLinkLost(false);
    // The board answers again: stopped at once, and the operator told first.
    ASSERT_TRUE(WaitUntil([&] { return OutputHas(std::string("SetErrortMessage ") + Translate("msgLinkBack")); }))
        << Evidence("restart-link-back");
    ASSERT_TRUE(ScreenShows("day-restart-link-back.png", MessageShown)) << Evidence("restart-link-back-screen");
    ASSERT_TRUE(HoldKeyUntil("Return", [&] {
        return ScreenNow("day-restart-link-back-read.png", [](const Screenshot& s) { return !MessageShown(s); });
    })) << Evidence("restart-link-back-ok");
    const size_t before = Records().size();
    ASSERT_TRUE(Connect()) << "no connect to the restarted board" << Evidence("restart-connect");

    // Told why, over the table, and the line asks for a reference.
    ASSERT_TRUE(WaitUntil([&] { return OutputHas(std::string("SetErrortMessage ") + Translate("msgBoardRestarted")); }))
        << "the restart is not reported" << Evidence("restart-reported");
    ASSERT_TRUE(ScreenShows("day-restart-message.png", RestartMessageShown)) << Evidence("restart-message");
    ASSERT_TRUE(ClickUntil(kRestartMessageOkX, kMessageOkY, [&] {
        return ScreenNow("day-restart-read.png", [](const Screenshot& s) { return !RestartMessageShown(s); });
    })) << "the message stays" << Evidence("restart-ok");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("msgNotReferenced")) << Status() << Evidence("restart-not-referenced");
    // Start does nothing: the board's position is not the one the origin was set at.
    ASSERT_TRUE(Click(CommandX(kStart), kCommandY));
    ASSERT_TRUE(ParkPointer());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(Status(), Translate("msgNotReferenced")) << Evidence("restart-start");
    for (size_t i = before; i < Records().size(); ++i) {
        EXPECT_FALSE(IsMotion(Records()[i])) << "command " << static_cast<int>(Records()[i].code)
                                             << " sent to the restarted board before a reference";
    }
    // The faded Iniciar said why it could not start; the message is read.
    ASSERT_TRUE(ClickUntil(kNotReferencedOkX, kMessageOkY, [&] {
        return ScreenNow("day-restart-why-read.png", [](const Screenshot& s) { return !MessageShown(s); });
    })) << "the message stays" << Evidence("restart-why-ok");
    ASSERT_TRUE(ParkPointer());

    ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
    ASSERT_NO_FATAL_FAILURE(SetOriginHere());
    simulator->SetTimeScale(kFastBoard);
    ASSERT_NO_FATAL_FAILURE(CutToTheEnd());
    const std::vector<BoardRecord> all = Records();
    const std::vector<Cut> cuts = ExecutedCuts(std::vector<BoardRecord>(all.begin() + static_cast<long>(before), all.end()));
    ASSERT_EQ(cuts.size(), 2u) << Evidence("restart-cuts");
    for (const Cut& cut : cuts) {
        EXPECT_TRUE(cut.finished);
    }
    ExpectBoardAtRest();
}

// Seven squares cut over a network that loses 5 % of its datagrams; Stop in
// the sixth, then Start from the beginning of what is left: every square is
// cut to its end exactly once, however few of the board's torch-off lines a
// status read saw.
TEST_F(OperatorDayTest, StopAndStartAgainUnderPacketLossCutsEachPartOnce) {
    constexpr int kParts = 7;
    {
        std::ofstream program(ProgramFolder() / kProgram, std::ios::trunc);
        program << "G21 G90\n";
        for (int i = 0; i < kParts; ++i) {
            const int x = 10 + 30 * i;
            program << "G00 X" << x - 3 << " Y5\nM3\nG01 X" << x << " Y5\nG01 X" << x << " Y25\nG01 X" << x + 20
                    << " Y25\nG01 X" << x + 20 << " Y5\nG01 X" << x << " Y5\nM5\n";
        }
        program << "M30\n";
    }
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    boardsim::NetworkFaults faults;
    faults.loss = 0.05;
    faults.seed = 77;
    simulator->SetNetworkFaults(faults);
    simulator->SetTimeScale(5.0);
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    // In the sixth square, the board held still while the operator reaches Stop.
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().torchOn && ToolX() > 165.0f && ToolY() > 10.0f; },
                          std::chrono::seconds(90)))
        << "the torch never reached the sixth square" << Evidence("lossy-sixth");
    simulator->SetTimeScale(0.0);
    ASSERT_TRUE(ClickUntil(CommandX(kStop), kCommandY, [&] { return Status() != Translate("statusExecuting"); }))
        << "Stop did not stop" << Evidence("lossy-stop");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << Evidence("lossy-stopped");
    simulator->SetTimeScale(5.0);
    ASSERT_TRUE(ScreenShows("day-lossy-stopped.png", ProgramDrawn)) << Evidence("lossy-stopped-screen");

    // Start offers where to start; the second choice is the beginning.
    ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY,
                           [&] { return ScreenNow("day-lossy-options.png", StartOptionsShown); }))
        << "no start options after a stop" << Evidence("lossy-options");
    ASSERT_TRUE(ClickUntil(kFirstOptionX, kSecondOptionY, [&] { return Status() == Translate("statusExecuting"); }))
        << "the cut was not started again" << Evidence("lossy-start");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusIdle", std::chrono::seconds(90)))
        << "the second run did not end: " << Status() << Evidence("lossy-end");
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; }));
    ASSERT_TRUE(ScreenShows("day-lossy-cut.png", ProgramDrawn)) << Evidence("lossy-cut");

    // Each square by where it lies: cut to its end exactly once.
    std::vector<int> finished(kParts, 0);
    int unfinished = 0;
    for (const Cut& cut : ExecutedCuts(Records())) {
        const int part = static_cast<int>(std::lround((cut.pierceX - originX - 10.0f) / 30.0f));
        ASSERT_GE(part, 0);
        ASSERT_LT(part, kParts);
        if (cut.finished) {
            ++finished[static_cast<size_t>(part)];
        } else {
            ++unfinished;
        }
    }
    for (int i = 0; i < kParts; ++i) {
        EXPECT_EQ(finished[static_cast<size_t>(i)], 1) << "square " << i + 1 << Evidence("lossy-cuts");
    }
    EXPECT_EQ(unfinished, 1) << "the square Stop interrupted";
    ExpectBoardAtRest();
}

}  // namespace
