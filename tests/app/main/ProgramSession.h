#pragma once
// A test fixture that runs the program itself, as an operator meets it: the
// real zucnc in a 1300 x 768 window on an X server of the test's own, with a
// fresh copy of the default database, its own home folder (so its program
// folder, $HOME/ProgramasCNC, is the test's) and the board simulator on a
// loopback address of its own. The test drives it with real pointer and key
// input (xdotool), photographs the screen (import) and reads pixels, the
// program's log and the simulator's record.
//
// Every step that talks to the X server is bounded in time, and every wait is
// on something observable, bounded by the clock: a test that fails, fails in
// seconds, with Evidence() (a screenshot kept in the build folder and the
// tail of the program's log) in its message.
//
// Thread rule: one test thread. The program, the X server and the simulator
// are stopped by TearDown, however the test ended.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/PrivateDisplay.h"
#include "boardsim/BoardSimulator.h"

struct Pixel {
    int r, g, b;
};

// Sum of the channel differences.
int ColourDistance(const Pixel& a, const Pixel& b);

// The whole screen, read once, as RGB.
class Screenshot {
public:
    // Takes a screenshot into file and reads it; Valid() tells whether both
    // worked. With a window, only that window is taken (its own top left at
    // 0, 0): after the window was resized the screen's copy of it may lag.
    explicit Screenshot(const std::filesystem::path& file, unsigned long window = 0);
    ~Screenshot();
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;

    bool Valid() const;
    // A pixel in screen coordinates (the window sits at the screen's origin).
    Pixel At(int x, int y) const;
    // How many pixels of the rectangle [x0, x1) x [y0, y1) satisfy pred.
    int Count(int x0, int y0, int x1, int y1, const std::function<bool(const Pixel&)>& pred) const;

    int width = 0, height = 0, channels = 0;

private:
    unsigned char* pixels = nullptr;
    bool wholeScreen = true;
};

// Runs a shell command; true when it ended with 0.
bool Shell(const std::string& command);
// Runs an X client (xdotool, import) bounded to 20 s, so that a server which
// stops answering fails the step instead of hanging the test.
bool XClient(const std::string& command);

// Polls until ready holds; false once `bound` has passed, which only a
// failing test reaches. The bound is on the clock, not on the number of
// polls, because a poll that takes a screenshot can itself take a while.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound = std::chrono::seconds(30));

int CountOf(const std::vector<boardsim::BoardRecord>& records, CommandCode code);

class ProgramSession : public testing::Test {
protected:
    static constexpr int kWidth = 1300;
    static constexpr int kHeight = 768;

    // Skips (or fails under CI) without Xvfb, xdotool and import; then the
    // display, the scratch folder with the database copy and the program
    // folder, and the simulator, started.
    void SetUp() override;
    void TearDown() override;

    // ---- The program
    // Starts zucnc -win -config <database> -board <simulator>; `started` tells
    // whether it could be started. extraEnv adds NAME=value entries.
    void StartProgram(const std::vector<std::string>& extraEnv = {});
    // The exit status once the program has ended by itself; none while it runs.
    std::optional<int> Exited();
    // Kills the program (as a crash or a pulled plug would end it) and waits for it.
    void StopProgram();
    // The main window once it is mapped, found by the program's process and
    // its exact title; also kept in `window`. 0 when none shows in 30 s.
    unsigned long FindWindow();
    // StartProgram, FindWindow and the start line in the log: the usual
    // beginning of a flow. False (with the reason in `why`) when one failed.
    bool Launch(std::string& why);

    // The program's log file (ZuRirovo.txt): start and end, the status line
    // each time it changes ("Status: IDLE"), what the program reports there.
    std::string Log() const;
    bool LogHas(const std::string& text) const;
    // The crash dumps the program left in its temporary folder.
    int CrashDumps() const;
    // Waits until the log holds text.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds(30)) const;

    // The status line the program showed last, as its log keeps it; empty
    // before the first.
    std::string Status() const;
    // Waits until the status line is the text of that translation key.
    bool StatusBecomes(const char* key, std::chrono::milliseconds bound = std::chrono::seconds(30)) const;
    // The log shows the status line of that key written at or after
    // logOffset (a size of Log() taken earlier), whatever came after it: a
    // short run may be over before anyone looks.
    bool StatusShownSince(size_t logOffset, const char* key) const;

    // The program's standard output and error, of every start in this test:
    // its debug traces ("SetErrortMessage Work saved.") and sanitizer reports.
    std::string Output() const;
    bool OutputHas(const std::string& text) const;
    std::filesystem::path OutputFile() const { return scratch / "output.txt"; }

    // ---- Input. Points are window coordinates (the window fills the screen's
    // top left; with no window manager it sits at 0, 0).
    // Moves the pointer there and clicks the left button. The pointer stays:
    // the program reads where the pointer is when it draws its next frame.
    bool Click(int x, int y);
    // Clicks at x, y until done() holds, at most `tries` times, each followed
    // by a wait of `perTry` for done(). A loaded machine can draw a frame in
    // a second or more, and a click the program did not take is then sent
    // again; only for clicks that do no harm once taken (a button that opens
    // or starts something, not a tick box).
    bool ClickUntil(int x, int y, const std::function<bool()>& done, int tries = 4,
                    std::chrono::milliseconds perTry = std::chrono::seconds(6));
    bool DoubleClick(int x, int y);
    bool MoveTo(int x, int y);
    // Parks the pointer in the bottom right corner, away from every control.
    bool ParkPointer();
    // Presses and releases keys (xdotool key names, "Escape", "F5", "ctrl+s").
    bool Key(const std::string& keys);
    bool KeyDown(const std::string& key);
    bool KeyUp(const std::string& key);
    // Holds a key down until done holds (bounded like WaitUntil), then lets
    // it go. A loaded machine draws a frame in more than the millisecond
    // between the press and the release of Key, and a key that is up again
    // by the next frame is never seen as pressed (Return to enter a field's
    // value, for one); typed characters are queued and need no holding.
    bool HoldKeyUntil(const std::string& key, const std::function<bool()>& done);
    // Types text into the widget that has the keyboard.
    bool Type(const std::string& text);

    // ---- The screen
    // A screenshot file in the test's own folder.
    std::filesystem::path Shot(const std::string& file) const { return scratch / file; }
    // Takes screenshots into Shot(file) until shows holds for one of them;
    // that one is kept and copied to <build>/<file> for a look. False after
    // the bound.
    bool ScreenShows(const std::string& file, const std::function<bool(const Screenshot&)>& shows,
                     std::chrono::milliseconds bound = std::chrono::seconds(30));
    // One screenshot into Shot(file): whether it shows what shows() looks for.
    bool ScreenNow(const std::string& file, const std::function<bool(const Screenshot&)>& shows);
    // What a person needs to see why a step failed: a screenshot saved as
    // <build>/program-failed-<name>-<pid>.png and the tail of the program's log.
    std::string Evidence(const std::string& name) const;

    // ---- The board
    std::vector<boardsim::BoardRecord> Records() { return simulator->Records(); }
    // The controller has asked the board for its status (it does once connected).
    bool AskedForStatus();
    // Escape resets the controller, which connects: waits for the reset and
    // the first status request.
    bool Connect();

    // ---- Files
    // The program folder the load dialog starts in.
    std::filesystem::path ProgramFolder() const { return home / "ProgramasCNC"; }
    // Copies a file of tests/data (a path below it) into the program folder.
    bool PlaceProgram(const std::string& dataFile, const std::string& name);

    std::filesystem::path scratch, temp, home, database;
    // The test's own X server's screen; a test that makes the window larger
    // than the program opens it sets a larger one before SetUp.
    int displayWidth = kWidth, displayHeight = kHeight;
    // "-win": the program's 1300 x 768 window; without it, full screen.
    bool windowed = true;
    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<boardsim::BoardSimulator> simulator;
    pid_t pid = 0;
    bool started = false;
    unsigned long window = 0;
};
