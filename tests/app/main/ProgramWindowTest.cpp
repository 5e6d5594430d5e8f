// Runs the program itself in a window, on an X server and against a board
// simulator of the test's own: it starts and logs its start, shows the main
// screen, jogs while an arrow key is held and stops when it is released, and
// treats the window's close box as a request to leave that the leave dialog
// confirms or withdraws.
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main/PrivateDisplay.h"
#include "app/main/TiedChild.h"
#include "app/main/WindowClose.h"
#include "boardsim/BoardSimulator.h"
#include "core/Translation.h"
#include "support/CiSkip.h"
#include "support/Loopback.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using boardsim::BoardRecord;
using boardsim::BoardSimulator;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Runs an X client of the test (xdotool, import) with a bound, so that a
// server which stops answering fails the step instead of hanging the test.
bool XClient(const std::string& command) { return Shell("timeout -k 2 20 " + command); }

std::string ShellOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls until ready holds; false after 30 s, which only a failing test
// reaches. The bound is on the clock, not on the number of polls, because a
// poll that takes a screenshot can itself take a while on a loaded machine.
bool WaitUntil(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int CountOf(const std::vector<BoardRecord>& records, CommandCode code) {
    int n = 0;
    for (const BoardRecord& r : records) {
        n += r.code == code ? 1 : 0;
    }
    return n;
}

// The controller has asked the board for its status (it does once connected).
bool AskedForStatus(BoardSimulator& simulator) {
    for (const boardsim::PacketEvent& e : simulator.Packets()) {
        if (e.code == CommandCode::GetStatus) {
            return true;
        }
    }
    return false;
}

struct Pixel {
    int r, g, b;
};

class Screenshot {
public:
    explicit Screenshot(const fs::path& file) {
        if (XClient("import -window root " + file.string())) {
            pixels = stbi_load(file.string().c_str(), &width, &height, &channels, 3);
        }
    }
    ~Screenshot() {
        if (pixels != nullptr) {
            stbi_image_free(pixels);
        }
    }
    bool Valid() const { return pixels != nullptr && width >= 1300 && height >= 768; }
    Pixel At(int x, int y) const {
        const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
        return Pixel{p[0], p[1], p[2]};
    }
    int width = 0, height = 0, channels = 0;

private:
    unsigned char* pixels = nullptr;
};

class ProgramWindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (!Shell("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null")) {
            ZU_SKIP_OR_FAIL_UNDER_CI("needs Xvfb, xdotool and import");
        }
        display = std::make_unique<PrivateDisplay>(1300, 768);
        ASSERT_TRUE(display->Running()) << "the test's own X server did not start";
        std::string pattern = fs::temp_directory_path().string() + "/zu-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        temp = scratch / "ZuRirovo";
        database = scratch / "ZuCnc.db";
        fs::copy_file(fs::path(ZU_BINARY_DIR) / "data/ZuCnc.db", database);

        BoardSimulator::Options options;
        options.host = UniqueLoopbackAddress();
        simulator = std::make_unique<BoardSimulator>(options);
        ASSERT_EQ(simulator->Start(), 0);
    }

    void TearDown() override {
        StopProgram();
        simulator.reset();
        display.reset();
        std::error_code ignored;
        if (!scratch.empty()) {
            fs::remove_all(scratch, ignored);
        }
    }

    void StartProgram(const std::vector<std::string>& extraEnv = {}) {
        const std::string program = std::string(ZU_BINARY_DIR) + "/src/app/zucnc";
        const std::string config = "-config";
        const std::string board = "-board";
        std::vector<std::string> args = {program, "-win", config, database.string(), board,
                                         simulator->GetOptions().host};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // The program's logs go to a temporary folder of this test, which
        // does not exist yet: the program must make it at its first start.
        std::vector<std::string> env = extraEnv;
        env.push_back("ZU_TEMP_DIR=" + temp.string());
        // glfwTerminate unloads the GL driver, and the leak checker then
        // reports the driver's own allocations with no module to name; the
        // program's code is leak-checked by the tests of its parts.
        std::string sanitizer = "detect_leaks=0";
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
                sanitizer = entry.substr(13) + ":" + sanitizer;
            } else if (entry.rfind("ZU_TEMP_DIR=", 0) != 0) {
                env.push_back(entry);
            }
        }
        env.push_back("ASAN_OPTIONS=" + sanitizer);
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        pid = SpawnTiedChild(program.c_str(), argv.data(), envp.data(), scratch.c_str(), -1);
        started = pid > 0;
    }

    // The program's exit status once it has ended by itself; none while it runs.
    std::optional<int> Exited() {
        if (!started) {
            return std::nullopt;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            started = false;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return std::nullopt;
    }

    void StopProgram() {
        if (started) {
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            started = false;
        }
    }

    std::string Log() { return ReadFile(temp / "Logs/ZuRirovo.txt"); }

    // The program's main window once it is mapped and viewable, found by the
    // program's process and its exact title: input sent before the window
    // shows, or to another window, would be lost or fail. 0 when none shows.
    unsigned long FindWindow() {
        unsigned long window = 0;
        const std::string search = "timeout -k 2 10 xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                   " --name '^ZU Vavere$' 2>/dev/null";
        WaitUntil([&] {
            std::istringstream found(ShellOutput(search));
            window = 0;
            found >> window;
            return window != 0;
        });
        return window;
    }

    // What a person needs to see why a step failed: the screen as it is now
    // and the program's log.
    std::string Evidence(const std::string& name) {
        const fs::path file =
            fs::path(ZU_BINARY_DIR) / ("program-failed-" + name + "-" + std::to_string(getpid()) + ".png");
        const bool shot = XClient("import -window root " + file.string());
        return "\nscreenshot: " + (shot ? file.string() : std::string("(none could be taken)")) +
               "\nprogram log:\n" + Log();
    }

    // Takes screenshots (in the test's own folder, so that two runs never
    // read each other's) until `shows` holds for one of them, which is then
    // kept as Shot(file) and copied to <build>/<file> for a look. False after
    // the wait's bound.
    bool ScreenShows(const std::string& file, const std::function<bool(const Screenshot&)>& shows) {
        const bool shown = WaitUntil([&] {
            Screenshot shot(Shot(file));
            return shot.Valid() && shows(shot);
        });
        std::error_code ignored;
        fs::copy_file(Shot(file), fs::path(ZU_BINARY_DIR) / file, fs::copy_options::overwrite_existing, ignored);
        return shown;
    }
    fs::path Shot(const std::string& file) const { return scratch / file; }

    std::vector<BoardRecord> Records() { return simulator->Records(); }

    fs::path scratch, temp, database;
    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<BoardSimulator> simulator;
    pid_t pid = 0;
    bool started = false;
};

TEST_F(ProgramWindowTest, StartsShowsTheMainScreenJogsWithKeysAndLeavesThroughTheLeaveDialog) {
    StartProgram();
    ASSERT_TRUE(started);
    const unsigned long window = FindWindow();
    ASSERT_NE(window, 0u) << "no window appeared" << Evidence("no-window");

    // The start lines, the OpenGL version, and the link log made at the first start.
    ASSERT_TRUE(WaitUntil([&] { return Log().find("ZuRirovo started.") != std::string::npos; })) << Log();
    EXPECT_NE(Log().find("Starting"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return Log().find("OpenGl Version ") != std::string::npos; })) << Log();
    EXPECT_TRUE(fs::exists(temp / "Logs/ZuInterface.log"));

    // The main screen, pointer parked in a corner, once it has been drawn
    // (a loaded machine may take a while for the first frames).
    ASSERT_TRUE(XClient("xdotool mousemove 1299 767"));
    // The jog pad sits left of the gauge column above the command panel
    // (1300 x 768: x 939, y 405, 230 wide); the command row runs along the
    // bottom; the rest is the clear colour.
    const auto distance = [](const Pixel& a, const Pixel& b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    const auto mainScreen = [&](const Screenshot& shot) {
        const Pixel clear = shot.At(650, 300);
        return distance(shot.At(939 + 115, 405 + 10 + 100), clear) > 60 && distance(shot.At(30, 705), clear) > 60;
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
    ASSERT_TRUE(XClient("xdotool key --window " + std::to_string(window) + " Escape"));
    ASSERT_TRUE(WaitUntil([&] { return CountOf(Records(), CommandCode::Reset) > 0; }))
        << "no connect" << Evidence("escape");
    // The parameter upload and the first status follow the reset.
    ASSERT_TRUE(WaitUntil([&] { return AskedForStatus(*simulator); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Holding the right arrow jogs X plus; releasing it stops X.
    const float x0 = simulator->Snapshot().position[0];
    ASSERT_TRUE(XClient("xdotool keydown Right"));
    EXPECT_TRUE(WaitUntil([&] { return CountOf(Records(), CommandCode::JogOn) >= 1; })) << "no jog sent";
    EXPECT_TRUE(WaitUntil([&] { return simulator->Snapshot().position[0] > x0 + 0.1f; })) << "X did not move";
    ASSERT_TRUE(XClient("xdotool keyup Right"));
    EXPECT_TRUE(WaitUntil([&] { return CountOf(Records(), CommandCode::JogOff) >= 1; })) << "no stop sent";
    EXPECT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << "X kept moving";

    // Both keys of an axis held: the axis stops when the last one goes up.
    const int offsBefore = CountOf(Records(), CommandCode::JogOff);
    ASSERT_TRUE(XClient("xdotool keydown Up"));
    ASSERT_TRUE(WaitUntil([&] { return !simulator->Snapshot().idle; }));
    ASSERT_TRUE(XClient("xdotool keydown Down"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(XClient("xdotool keyup Up"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(XClient("xdotool keyup Down"));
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
    ASSERT_TRUE(XClient("xdotool mousemove 754 441 click 1"));
    ASSERT_TRUE(ScreenShows("program-left-open.png", dialogGone)) << "Cancel did not close the dialog"
                                                                   << Evidence("cancel");
    EXPECT_FALSE(Exited().has_value()) << "Cancel ended the program";
    ASSERT_TRUE(XClient("xdotool mousemove 1299 767"));

    ASSERT_TRUE(RequestWindowClose(window)) << Evidence("close-box-again");
    ASSERT_TRUE(ScreenShows("program-leave-again.png", dialogShown)) << "no leave dialog after the close box"
                                                                      << Evidence("leave-dialog-again");
    ASSERT_TRUE(XClient("xdotool mousemove 651 441 click 1"));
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
    const unsigned long window = FindWindow();
    ASSERT_NE(window, 0u) << "no window appeared" << Evidence("no-window-gl21");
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

TEST_F(ProgramWindowTest, AMissingDatabaseIsRefusedWithAMessage) {
    fs::remove(database);
    StartProgram();
    ASSERT_TRUE(started);
    std::optional<int> status;
    ASSERT_TRUE(WaitUntil([&] { return (status = Exited()).has_value(); }));
    EXPECT_NE(*status, 0);
    EXPECT_FALSE(fs::exists(database)) << "an empty database was made in its place";
}

// The plasma screen with the pointer: the reset button pulses until the board
// is connected and a click on it connects; the Z-up button jogs Z while it is
// held; the cut-parameter icon opens the cut-chart editor over the table.
TEST_F(ProgramWindowTest, MainScreenConnectsJogsZFromItsButtonAndOpensTheCutChartEditor) {
    StartProgram();
    ASSERT_TRUE(started);
    const unsigned long window = FindWindow();
    ASSERT_NE(window, 0u) << "no window appeared" << Evidence("no-window-mainscreen");
    ASSERT_TRUE(WaitUntil([&] { return Log().find("ZuRirovo started.") != std::string::npos; })) << Log();
    ASSERT_TRUE(XClient("xdotool mousemove 1299 767"));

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

    ASSERT_TRUE(XClient("xdotool mousemove 1222 727 click 1"));
    ASSERT_TRUE(WaitUntil([&] { return CountOf(Records(), CommandCode::Reset) > 0; }))
        << "no connect" << Evidence("connect-click");
    ASSERT_TRUE(WaitUntil([&] { return AskedForStatus(*simulator); }));
    ASSERT_TRUE(XClient("xdotool mousemove 1299 767"));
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
    ASSERT_TRUE(XClient("xdotool mousemove 45 107 click 1"));
    EXPECT_TRUE(ScreenShows("mainscreen-cut-charts.png", [&](const Screenshot& shot) {
        const Pixel title = shot.At(650, 150);
        return std::abs(title.r - clear.r) + std::abs(title.g - clear.g) + std::abs(title.b - clear.b) > 30;
    })) << "no cut-chart editor over the table" << Evidence("cut-charts");
}

}  // namespace
