// Drives the demo window (demo/GuiDemo.cpp) with real input under a display:
// a click on a field opens the keypad below it, a click on the keypad's "7"
// and "OK" type into the field, and a screenshot of the dialog with every
// widget kind shows the expected colours where the widgets stand. The demo
// runs on an X server of the test's own, so nothing else on a shared display
// (nor that display's reset between clients) meets its window or its input.
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <array>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/main/PrivateDisplay.h"
#include "app/main/TiedChild.h"
#include "support/CiSkip.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct DemoState {
    std::map<std::string, std::array<int, 4>> rects;
    bool keypadOpen = false;
    int keypadX = 0, keypadY = 0;
    std::string feed;
    int frame = 0;
};

std::optional<DemoState> ReadState(const fs::path& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    DemoState s;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "rect") {
            std::string name;
            std::array<int, 4> r{};
            words >> name >> r[0] >> r[1] >> r[2] >> r[3];
            s.rects[name] = r;
        } else if (kind == "keypad") {
            std::string open;
            words >> open;
            s.keypadOpen = open == "open";
            words >> s.keypadX >> s.keypadY;
        } else if (kind == "feed") {
            words >> s.feed;
        } else if (kind == "frame") {
            words >> s.frame;
        }
    }
    return s;
}

// Polls the demo's state until `ready` holds; nothing after 20 s.
template <typename Ready>
std::optional<DemoState> WaitFor(const fs::path& path, Ready ready) {
    for (int i = 0; i < 400; ++i) {
        if (auto s = ReadState(path); s && ready(*s)) {
            return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// An X client of the test, bounded so that a stuck server fails the step.
bool XClient(const std::string& command) { return Shell("timeout -k 2 20 " + command); }

void ClickAt(int x, int y) {
    ASSERT_TRUE(XClient("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
}

class Demo {
public:
    // scratch: the demo's own temporary folder and home go there.
    Demo(const fs::path& state, const fs::path& scratch) {
        const std::string program = std::string(ZU_BINARY_DIR) + "/tests/gui/zu_gui_demo";
        const std::string statePath = state.string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(statePath.c_str()), nullptr};
        OwnFoldersEnvironment env(scratch.string());
        pid = SpawnTiedChild(program.c_str(), argv, env.Get(), nullptr, -1);
        started = pid > 0;
    }
    ~Demo() {
        if (started) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    bool started = false;

private:
    pid_t pid = 0;
};

struct Pixel {
    int r, g, b;
};

TEST(Window, KeypadTypesIntoTheFieldAndEveryWidgetShows) {
    if (!Shell("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null")) {
        ZU_SKIP_OR_FAIL_UNDER_CI("needs Xvfb, xdotool and import");
    }
    PrivateDisplay display(1300, 768);
    ASSERT_TRUE(display.Running()) << "the test's own X server did not start";
    const fs::path folder = fs::path(ZU_BINARY_DIR) / "gui-shots";
    fs::create_directories(folder);
    // The demo's state file is this run's own, so two runs never read each other's.
    const fs::path state = folder / ("demo-state-" + std::to_string(getpid()) + ".txt");
    fs::remove(state);
    struct RemoveState {
        fs::path path;
        ~RemoveState() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } removeState{state};
    char pattern[] = "/tmp/zu-gui-demo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    struct RemoveScratch {
        fs::path path;
        ~RemoveScratch() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removeScratch{pattern};
    Demo demo(state, removeScratch.path);
    ASSERT_TRUE(demo.started);

    // A new window is first shown a frame or two after it is begun: wait until
    // clicks can reach it.
    auto shown = WaitFor(state, [](const DemoState& s) { return s.rects.count("feed") > 0 && s.frame >= 10; });
    ASSERT_TRUE(shown) << "the demo window never drew its dialog";
    const auto feed = shown->rects.at("feed");
    EXPECT_EQ(shown->feed, "12.5");

    // A click on the field opens the keypad at the field's bottom-left corner.
    ClickAt(feed[0] + feed[2] / 2, feed[1] + feed[3] / 2);
    auto open = WaitFor(state, [](const DemoState& s) { return s.keypadOpen; });
    ASSERT_TRUE(open) << "the keypad did not open";
    EXPECT_EQ(open->keypadX, feed[0]);
    EXPECT_EQ(open->keypadY, feed[1] + feed[3]);

    // "7" (column 0, row 0), then "OK" (row 4, from column 1).
    ClickAt(open->keypadX + 6 + 25, open->keypadY + 6 + 25);
    auto typed = WaitFor(state, [](const DemoState& s) { return s.feed == "7"; });
    ASSERT_TRUE(typed) << "the keypad's 7 did not reach the field";
    ClickAt(open->keypadX + 6 + 54 + 52, open->keypadY + 6 + 54 * 4 + 25);
    auto closed = WaitFor(state, [](const DemoState& s) { return !s.keypadOpen; });
    ASSERT_TRUE(closed) << "OK did not close the keypad";
    EXPECT_EQ(closed->feed, "7");

    // Park the pointer away from the widgets, then look at the screen.
    // A few whole frames after the pointer moved, hover highlights are gone.
    ClickAt(1295, 5);
    const int parkedAt = ReadState(state).value_or(DemoState{}).frame;
    ASSERT_TRUE(WaitFor(state, [&](const DemoState& s) { return s.frame >= parkedAt + 5; }))
        << "the demo stopped drawing frames";
    const fs::path shot = folder / "every-widget.png";
    ASSERT_TRUE(XClient("import -window root " + shot.string()));
    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(pixels, nullptr);
    auto at = [&](int x, int y) {
        const unsigned char* p = pixels + (static_cast<size_t>(y) * w + x) * 3;
        return Pixel{p[0], p[1], p[2]};
    };
    const auto& rects = closed->rects;
    const auto indicator = rects.at("indicator-on");
    const auto grid = rects.at("pingrid");
    const auto pad = rects.at("joystick");
    struct Probe {
        const char* what;
        int x, y;
        Pixel expected;
    };
    const Probe probes[] = {
        {"frame clear colour outside the dialog", 5, 5, {0, 0, 0}},
        {"lit indicator", indicator[0] + 10, indicator[1] + 5, {244, 2, 2}},
        {"pin grid cell 1 (bit set)", grid[0] + 20, grid[1] + 22 + 12, {0, 102, 0}},
        {"pin grid cell 3 (bit clear)", grid[0] + 100, grid[1] + 22 + 12, {51, 51, 51}},
        {"jog pad right arrow", pad[0] + 110 + 75, pad[1] + 110, {203, 203, 203}},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        const Pixel got = at(p.x, p.y);
        EXPECT_NEAR(got.r, p.expected.r, 24);
        EXPECT_NEAR(got.g, p.expected.g, 24);
        EXPECT_NEAR(got.b, p.expected.b, 24);
    }
    stbi_image_free(pixels);

    // With the focus given to the screen's root, as a full-screen window on a
    // display without a window manager is left, a touch on the field still
    // reaches it: the pointer over the window is the window's.
    ASSERT_TRUE(XClient("sh -c 'xdotool windowfocus $(xwininfo -root | sed -n \"s/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p\")'"));
    ClickAt(feed[0] + feed[2] / 2, feed[1] + feed[3] / 2);
    EXPECT_TRUE(WaitFor(state, [](const DemoState& s) { return s.keypadOpen; }))
        << "a touch on a window without the focus was dropped";
}

}  // namespace
