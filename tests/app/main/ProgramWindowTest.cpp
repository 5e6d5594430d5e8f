// Runs the program itself in a window, on an X server and against a board
// simulator of the test's own: it starts and logs its start, shows the main
// screen, jogs while an arrow key is held and stops when it is released, and
// treats the window's close box as a request to leave that the leave dialog
// confirms or withdraws.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "app/main/ProgramSession.h"
#include "app/main/WindowClose.h"
#include "core/Translation.h"

namespace {

namespace fs = std::filesystem;

class ProgramWindowTest : public ProgramSession {};

TEST_F(ProgramWindowTest, StartsShowsTheMainScreenJogsWithKeysAndLeavesThroughTheLeaveDialog) {
    StartProgram();
    ASSERT_TRUE(started);
    ASSERT_NE(FindWindow(), 0u) << "no window appeared" << Evidence("no-window");

    // The start lines, the OpenGL version, and the link log made at the first start.
    ASSERT_TRUE(WaitUntil([&] { return Log().find("ZuRirovo started.") != std::string::npos; })) << Log();
    EXPECT_NE(Log().find("Starting"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return Log().find("OpenGl Version ") != std::string::npos; })) << Log();
    EXPECT_TRUE(fs::exists(temp / "Logs/ZuInterface.log"));

    // The main screen, pointer parked in a corner, once it has been drawn
    // (a loaded machine may take a while for the first frames).
    ASSERT_TRUE(ParkPointer());
    // The jog pad sits left of the gauge column above the command panel
    // (1300 x 768: x 939, y 405, 230 wide); the command row runs along the
    // bottom (probed at Programa, which is never faded while nothing runs);
    // the rest is the clear colour.
    const auto distance = ColourDistance;
    const auto mainScreen = [&](const Screenshot& shot) {
        const Pixel clear = shot.At(650, 300);
        return distance(shot.At(939 + 115, 405 + 10 + 100), clear) > 60 && distance(shot.At(885, 705), clear) > 60;
    };
    ASSERT_TRUE(ScreenShows("program-main-screen.png", mainScreen))
        << "no jog pad and command row where the layout puts them" << Evidence("main-screen");
    {
        Screenshot shot(Shot("program-main-screen.png"));
        ASSERT_TRUE(shot.Valid());
        // Elsewhere over the table, away from every panel, the same colour.
        const Pixel clear = shot.At(650, 300);
        const Pixel table = shot.At(800, 260);
        EXPECT_EQ(table.r, clear.r);
        EXPECT_EQ(table.g, clear.g);
        EXPECT_EQ(table.b, clear.b);
    }

    // Escape resets the controller, which connects to the board.
    ASSERT_TRUE(Key("Escape"));
    ASSERT_TRUE(WaitUntil([&] { return CountOf(Records(), CommandCode::Reset) > 0; }))
        << "no connect" << Evidence("escape");
    // The parameter upload and the first status follow the reset.
    ASSERT_TRUE(WaitUntil([&] { return AskedForStatus(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Holding the right arrow jogs X plus; releasing it stops X.
    const float x0 = simulator->Snapshot().position[0];
    ASSERT_TRUE(KeyDown("Right"));
    EXPECT_TRUE(WaitUntil([&] { return CountOf(Records(), CommandCode::JogOn) >= 1; })) << "no jog sent";
    EXPECT_TRUE(WaitUntil([&] { return simulator->Snapshot().position[0] > x0 + 0.1f; })) << "X did not move";
    ASSERT_TRUE(KeyUp("Right"));
    EXPECT_TRUE(WaitUntil([&] { return CountOf(Records(), CommandCode::JogOff) >= 1; })) << "no stop sent";
    EXPECT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << "X kept moving";

    // Both keys of an axis held: the axis stops when the last one goes up.
    const int offsBefore = CountOf(Records(), CommandCode::JogOff);
    // Y first well away from the table's lower edge, so that the Down key's
    // run stops on its release and not at the edge (whose message would
    // cover the leave dialog below).
    ASSERT_TRUE(KeyDown("Up"));
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().position[1] > 30.0f; })) << "Y did not move";
    ASSERT_TRUE(KeyDown("Down"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(KeyUp("Up"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(KeyUp("Down"));
    EXPECT_TRUE(WaitUntil([&] { return CountOf(Records(), CommandCode::JogOff) > offsBefore; }));
    EXPECT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << "Y kept moving";

    // The close box asks to leave; the program goes on until that is confirmed.
    // The leave dialog, centred (320 x 180 at 1300 x 768): Cancel keeps the
    // program, OK ends it.
    const auto dialogShown = [&](const Screenshot& shot) { return distance(shot.At(650, 385), shot.At(650, 250)) > 30; };
    const auto dialogGone = [&](const Screenshot& shot) { return !dialogShown(shot); };
    ASSERT_TRUE(RequestWindowClose(window)) << Evidence("close-box");
    ASSERT_TRUE(ScreenShows("program-leave.png", dialogShown)) << "no leave dialog after the close box"
                                                                << Evidence("leave-dialog");
    EXPECT_FALSE(Exited().has_value()) << "the close box ended the program without asking";
    // The pointer stays on the button until the click has been seen: the
    // program reads where the pointer is when it draws its next frame.
    ASSERT_TRUE(Click(754, 441));
    ASSERT_TRUE(ScreenShows("program-left-open.png", dialogGone)) << "Cancel did not close the dialog"
                                                                   << Evidence("cancel");
    EXPECT_FALSE(Exited().has_value()) << "Cancel ended the program";
    ASSERT_TRUE(ParkPointer());

    ASSERT_TRUE(RequestWindowClose(window)) << Evidence("close-box-again");
    ASSERT_TRUE(ScreenShows("program-leave-again.png", dialogShown)) << "no leave dialog after the close box"
                                                                      << Evidence("leave-dialog-again");
    ASSERT_TRUE(Click(651, 441));
    std::optional<int> status;
    ASSERT_TRUE(WaitUntil([&] { return (status = Exited()).has_value(); }))
        << "OK did not end the program" << Evidence("leave-ok");
    EXPECT_EQ(*status, 0);
    EXPECT_NE(Log().find("\nZuRirovo terminated."), std::string::npos) << Log();
}

// An OpenGL below 3.0 (Mesa made to report 2.1) ends the program with the
// version message, shown in the window until the operator closes it.
TEST_F(ProgramWindowTest, AnOpenGlBelowThreeEndsWithTheVersionMessage) {
    StartProgram({"MESA_GL_VERSION_OVERRIDE=2.1"});
    ASSERT_TRUE(started);
    ASSERT_NE(FindWindow(), 0u) << "no window appeared" << Evidence("no-window-gl21");
    ASSERT_TRUE(WaitUntil([&] { return Log().find("OpenGl Version 2.1") != std::string::npos; })) << Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(Exited().has_value()) << "the message was not left for the operator to read";
    ASSERT_TRUE(RequestWindowClose(window)) << Evidence("close-box-gl21");
    std::optional<int> status;
    ASSERT_TRUE(WaitUntil([&] { return (status = Exited()).has_value(); }))
        << "the close box did not end the program" << Evidence("gl21-close");
    EXPECT_EQ(*status, 255);  // the fatal-error exit code -1
    EXPECT_NE(Log().find("\nException " + std::string(Translate("glVersion"))), std::string::npos) << Log();
}

// A refused start is shown in a window the operator reads and closes (a
// start from a desktop icon has no terminal), changes nothing, and is no
// crash: no crash dump, exit code 1. A missing database, and one of another
// version (a column renamed), which used to get the table Works first.
TEST_F(ProgramWindowTest, ARefusedStartIsShownInAWindowWithoutACrashDump) {
    const struct {
        const char* name;
        const char* sql;  // run on the database; nullptr: the database is removed
    } kCases[] = {
        {"missing", nullptr},
        {"other-version", "ALTER TABLE Settings RENAME COLUMN SettingValue TO Valor"},
    };
    const std::string pristine = database.string() + ".pristine";
    fs::copy_file(database, pristine);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(pristine, database, fs::copy_options::overwrite_existing);
        if (c.sql == nullptr) {
            fs::remove(database);
        } else {
            ASSERT_TRUE(Shell("sqlite3 '" + database.string() + "' '" + c.sql + "'")) << "needs sqlite3";
        }
        std::ifstream in(database, std::ios::binary);
        const std::string before(std::istreambuf_iterator<char>(in), {});
        StartProgram();
        ASSERT_TRUE(started);
        ASSERT_NE(FindWindow(), 0u) << "the refusal was not shown" << Evidence(std::string("refusal-") + c.name);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(Exited().has_value()) << "the message was not left for the operator to read";
        ASSERT_TRUE(RequestWindowClose(window)) << Evidence(std::string("refusal-close-") + c.name);
        std::optional<int> status;
        ASSERT_TRUE(WaitUntil([&] { return (status = Exited()).has_value(); })) << "closing did not end it";
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(CrashDumps(), 0) << "an orderly refusal is no crash";
        if (c.sql == nullptr) {
            EXPECT_FALSE(fs::exists(database)) << "an empty database was made in its place";
        } else {
            std::ifstream after(database, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), before) << "the database was changed";
            EXPECT_TRUE(OutputHas(Translate("dbOtherVersion"))) << Output();
        }
    }
}

// The plasma screen with the pointer: the reset button pulses until the board
// is connected and a click on it connects; the Z-up button jogs Z while it is
// held; the cut-parameter icon opens the cut-chart editor over the table.
TEST_F(ProgramWindowTest, MainScreenConnectsJogsZFromItsButtonAndOpensTheCutChartEditor) {
    StartProgram();
    ASSERT_TRUE(started);
    ASSERT_NE(FindWindow(), 0u) << "no window appeared" << Evidence("no-window-mainscreen");
    ASSERT_TRUE(WaitUntil([&] { return Log().find("ZuRirovo started.") != std::string::npos; })) << Log();
    ASSERT_TRUE(ParkPointer());

    // At 1300 x 768 the command row fills y 688..768 in nine buttons; the
    // last one (x 1155..1292) reads "connect" and pulses orange without a
    // link. The screen is read until the button shows orange, so neither the
    // first frames of a slow start nor the dark part of a pulse decide it.
    const auto orange = [](const Pixel& p) { return p.r > 80 && p.b < 30 && p.r > p.g + p.g / 2; };
    const int resetX = 1165, resetY = 702;
    ASSERT_TRUE(ScreenShows("mainscreen-disconnected.png",
                            [&](const Screenshot& shot) { return orange(shot.At(resetX, resetY)); }))
        << "the connect button does not pulse" << Evidence("connect-pulse");
    Pixel clear{};
    {
        Screenshot shot(Shot("mainscreen-disconnected.png"));
        ASSERT_TRUE(shot.Valid());
        clear = shot.At(650, 300);
        const Pixel editorPlace = shot.At(650, 150);
        EXPECT_EQ(editorPlace.r, clear.r);
    }

    ASSERT_TRUE(Click(1222, 727));
    ASSERT_TRUE(WaitUntil([&] { return CountOf(Records(), CommandCode::Reset) > 0; }))
        << "no connect" << Evidence("connect-click");
    ASSERT_TRUE(WaitUntil([&] { return AskedForStatus(); }));
    ASSERT_TRUE(ParkPointer());
    // Connected, the button stops pulsing: once it shows no orange, several
    // frames in a row must agree (one dark frame of a pulse proves nothing).
    int calmShots = 0;
    EXPECT_TRUE(ScreenShows("mainscreen-connected.png", [&](const Screenshot& shot) {
        calmShots = orange(shot.At(resetX, resetY)) ? 0 : calmShots + 1;
        return calmShots >= 4;
    })) << "the reset button still pulses with the board connected" << Evidence("connected-pulse");

    // The Z-up button (gauge column, x 1172..1298) jogs Z plus while held.
    const float z0 = simulator->Snapshot().position[2];
    ASSERT_TRUE(XClient("xdotool mousemove 1234 415 mousedown 1"));
    EXPECT_TRUE(WaitUntil([&] { return CountOf(Records(), CommandCode::JogOn) >= 1; })) << "no Z jog sent";
    EXPECT_TRUE(WaitUntil([&] { return simulator->Snapshot().position[2] > z0 + 0.1f; })) << "Z did not move";
    ASSERT_TRUE(XClient("xdotool mouseup 1"));
    EXPECT_TRUE(WaitUntil([&] { return CountOf(Records(), CommandCode::JogOff) >= 1; })) << "no stop sent";
    EXPECT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << "Z kept moving";

    // The cut-parameter icon, top of the toolbar column.
    // The pointer stays on the icon until the editor shows (the program
    // reads where the pointer is when it draws its next frame).
    ASSERT_TRUE(Click(45, 107));
    EXPECT_TRUE(ScreenShows("mainscreen-cut-charts.png", [&](const Screenshot& shot) {
        const Pixel title = shot.At(650, 150);
        return ColourDistance(title, clear) > 30;
    })) << "no cut-chart editor over the table" << Evidence("cut-charts");
}

}  // namespace
