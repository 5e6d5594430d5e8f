// Drives the dialogs demo (demo/DialogsDemo.cpp) with real input on an X
// server of the test's own, on a copy of the default database: each dialog is opened, used and
// closed; the cut editor inserts, edits and deletes a chart row; a changed
// configuration is there again after a restart. Screenshots of each dialog go
// to <build>/dialog-shots for a person to look at.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main/PrivateDisplay.h"
#include "app/main/TiedChild.h"
#include "support/CiSkip.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct State {
    std::map<std::string, std::array<int, 4>> rects;
    std::map<std::string, std::array<int, 2>> points;
    std::map<std::string, std::string> values;
    int frame = 0;

    bool Has(const std::string& rect) const { return rects.count(rect) != 0; }
    bool HasPoint(const std::string& point) const { return points.count(point) != 0; }
    std::string Value(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
};

std::optional<State> ReadState(const fs::path& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    State s;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind;
        if (kind == "rect") {
            std::array<int, 4> r{};
            words >> name >> r[0] >> r[1] >> r[2] >> r[3];
            s.rects[name] = r;
        } else if (kind == "point") {
            std::array<int, 2> p{};
            words >> name >> p[0] >> p[1];
            s.points[name] = p;
        } else if (kind == "frame") {
            words >> s.frame;
        } else {
            std::string rest;
            std::getline(words >> std::ws, rest);
            s.values[kind] = rest;
        }
    }
    return s;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// An X client of the test, bounded so that a stuck server fails the step.
bool XClient(const std::string& command) { return Shell("timeout -k 2 20 " + command); }

class Demo {
public:
    // The demo's temporary folder and home lie in scratch; the temporary
    // folder is left for the demo to make, as a first start finds it.
    Demo(const fs::path& database, const fs::path& programs, const fs::path& state) : statePath(state) {
        fs::remove(state);
        const std::string program = std::string(ZU_BINARY_DIR) + "/tests/app/dialogs/zu_dialogs_demo";
        std::string args[] = {program, database.string(), programs.string(), state.string()};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
        OwnFoldersEnvironment env(state.parent_path().string());
        pid = SpawnTiedChild(program.c_str(), argv, env.Get(), nullptr, -1);
        started = pid > 0;
    }
    ~Demo() {
        if (started && !ended) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    // Waits up to 20 s for the demo to end by itself.
    bool Ended() {
        for (int i = 0; i < 400 && !ended; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                ended = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ended;
    }
    // Polls the state until `ready` holds, after a few more frames have been
    // drawn than when asked (so a click has been seen), and a frame at least
    // two later lays everything out the same: a window that has just opened
    // is placed and sized over its first frames, and a click at where its
    // first frame put a button can miss it. Nothing after a minute (under a
    // full parallel run of the sanitized suite a step took over 20 s).
    template <typename Ready>
    std::optional<State> WaitFor(Ready ready, int polls = 1200) {
        const int from = ReadState(statePath).value_or(State{}).frame;
        std::optional<State> seen;
        for (int i = 0; i < polls; ++i) {
            std::optional<State> s = ReadState(statePath);
            if (!s || s->frame < from + 3 || !ready(*s)) {
                seen.reset();
            } else if (!seen) {
                seen = s;
            } else if (s->frame >= seen->frame + 2) {
                if (s->rects == seen->rects && s->points == seen->points)
                    return s;
                seen = s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }
    // Waits until n more frames have been drawn; false after 20 s.
    bool WaitFrames(int n) {
        const int from = ReadState(statePath).value_or(State{}).frame;
        for (int i = 0; i < 400; ++i) {
            if (auto s = ReadState(statePath); s && s->frame >= from + n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool started = false;

private:
    fs::path statePath;
    pid_t pid = 0;
    bool ended = false;
};

void ClickAt(int x, int y, int times = 1) {
    ASSERT_TRUE(XClient("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat " +
                      std::to_string(times) + " --delay 80 1"));
}
void Click(const std::array<int, 2>& p, int times = 1) { ClickAt(p[0], p[1], times); }
// A double click whose every press and release reaches a drawn frame of its
// own: on a loaded machine xdotool's quick pair falls between two frames and
// counts as one click.
void DoubleClick(Demo& demo, const std::array<int, 2>& p) {
    ASSERT_TRUE(XClient("xdotool mousemove " + std::to_string(p[0]) + " " + std::to_string(p[1])));
    ASSERT_TRUE(demo.WaitFrames(1));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(XClient("xdotool mousedown 1"));
        ASSERT_TRUE(demo.WaitFrames(1));
        ASSERT_TRUE(XClient("xdotool mouseup 1"));
        ASSERT_TRUE(demo.WaitFrames(1));
    }
}
void ClickRect(const std::array<int, 4>& r) { ClickAt(r[0] + r[2] / 2, r[1] + r[3] / 2); }
// Button k of the n buttons of a dialog's bar (100 wide, 3 apart, ending at the right).
void ClickBar(const State& s, const std::string& dialog, int n, int k) {
    const auto bar = s.points.at("bar-" + dialog);
    ClickAt(bar[0] - (100 * n + 3 * (n - 1)) + 103 * k + 50, bar[1]);
}

// Holds keys down for a few drawn frames: the demo reads which keys are down
// when it draws, so a press and release between two frames would be missed.
void Press(Demo& demo, const std::string& keys) {
    ASSERT_TRUE(XClient("xdotool keydown " + keys));
    demo.WaitFor([](const State&) { return true; });
    ASSERT_TRUE(XClient("xdotool keyup " + keys));
}

// Types into a field from the keyboard; Return ends the edit, and the
// on-screen keypad the field opened goes with it.
void TypeInto(Demo& demo, const std::array<int, 2>& field, const std::string& text) {
    Click(field);
    auto s = demo.WaitFor([](const State& st) { return st.HasPoint("keypad-ok"); });
    ASSERT_TRUE(s) << "the field opened no keypad";
    Press(demo, "ctrl+a");
    Press(demo, "BackSpace");
    ASSERT_TRUE(XClient("xdotool type --delay 60 '" + text + "'"));
    Press(demo, "Return");
    ASSERT_TRUE(demo.WaitFor([](const State& st) { return !st.HasPoint("keypad-ok"); }))
        << "the keypad outlived its field's edit";
}

class DialogsWindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (!Shell("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null"))
            ZU_SKIP_OR_FAIL_UNDER_CI("needs Xvfb, xdotool and import");
        display = std::make_unique<PrivateDisplay>(1300, 768);
        ASSERT_TRUE(display->Running()) << "the test's own X server did not start";
        shots = fs::path(ZU_BINARY_DIR) / "dialog-shots";
        fs::create_directories(shots);
        char pattern[] = "/tmp/zu-dialogs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        programs = scratch / "programs";
        fs::create_directories(programs);
        std::ofstream(programs / "square.nc") << "G90\nG0 X10 Y10\nG1 X60 Y10 F1000\nG1 X60 Y60\nG1 X10 Y60\n"
                                                 "G1 X10 Y10\nM30\n";
        database = scratch / "ZuCnc.db";
        fs::copy_file(fs::path(ZU_BINARY_DIR) / "data" / "ZuCnc.db", database);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!scratch.empty())
            fs::remove_all(scratch, ignored);
    }
    void Shot(const char* name) {
        // The pointer is parked away from the dialogs first.
        ASSERT_TRUE(XClient("xdotool mousemove 1295 760"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(XClient("import -window root " + (shots / name).string()));
    }

    std::unique_ptr<PrivateDisplay> display;
    fs::path shots, scratch, programs, database;
};

TEST_F(DialogsWindowTest, EveryDialogOpensWorksAndCloses) {
    const fs::path state = scratch / "state.txt";
    {
        Demo demo(database, programs, state);
        ASSERT_TRUE(demo.started);
        auto s = demo.WaitFor([](const State& st) { return st.Has("Load") && st.frame >= 10; });
        ASSERT_TRUE(s) << "the demo never drew";

        // Load: a double click on the program opens it and closes the dialog.
        ClickRect(s->rects.at("Load"));
        s = demo.WaitFor([](const State& st) { return st.HasPoint("load-row0"); });
        ASSERT_TRUE(s) << "the load dialog did not open";
        Shot("load.png");
        // On a loaded machine two drawn frames can lie further apart than the
        // GUI's double-click time, and the clicks count as two single ones;
        // an operator would click again.
        const std::array<int, 2> row = s->points.at("load-row0");
        for (int attempt = 0; attempt < 3; ++attempt) {
            DoubleClick(demo, row);
            s = demo.WaitFor([](const State& st) { return !st.Has("load"); }, 100);
            if (s)
                break;
        }
        ASSERT_TRUE(s) << "the double click did not close the load dialog";
        // The file is read on a thread of its own; its name shows once it is in.
        s = demo.WaitFor([](const State& st) { return st.Value("program").find("square.nc") != std::string::npos; });
        ASSERT_TRUE(s) << "the chosen program was never loaded";

        // Save: an empty name is refused and the dialog stays; a listed name saves.
        ClickRect(s->rects.at("Save"));
        s = demo.WaitFor([](const State& st) { return st.HasPoint("save-row0") && st.HasPoint("bar-save"); });
        ASSERT_TRUE(s) << "the save dialog did not open";
        ClickBar(*s, "save", 2, 0);
        s = demo.WaitFor([](const State& st) { return st.Has("save"); });
        ASSERT_TRUE(s);
        Shot("save-refused.png");
        const auto before = fs::last_write_time(programs / "square.nc");
        Click(s->points.at("save-row0"));
        s = demo.WaitFor([](const State& st) { return st.Has("save"); });
        ClickBar(*s, "save", 2, 0);
        s = demo.WaitFor([](const State& st) { return !st.Has("save"); });
        ASSERT_TRUE(s) << "saving under the listed name did not close the dialog";
        EXPECT_NE(fs::last_write_time(programs / "square.nc"), before);

        // Reference: Start sends the referencing, Cancel closes.
        ClickRect(s->rects.at("Reference"));
        s = demo.WaitFor([](const State& st) { return st.HasPoint("bar-reference"); });
        ASSERT_TRUE(s) << "the reference dialog did not open";
        Shot("reference.png");
        const std::string calls = s->Value("calls");
        ClickBar(*s, "reference", 2, 0);
        s = demo.WaitFor([&](const State& st) { return st.Value("calls") != calls; });
        ASSERT_TRUE(s) << "Start sent nothing";
        ClickBar(*s, "reference", 2, 1);
        s = demo.WaitFor([](const State& st) { return !st.Has("reference"); });
        ASSERT_TRUE(s) << "Cancel did not close the reference dialog";

        // Manual cut: the window shows and its close box hides it.
        ClickRect(s->rects.at("Manual"));
        s = demo.WaitFor([](const State& st) { return st.HasPoint("manual-close"); });
        ASSERT_TRUE(s) << "the manual-cut window did not show";
        Shot("manual.png");
        Click(s->points.at("manual-close"));
        s = demo.WaitFor([](const State& st) { return !st.Has("manual"); });
        ASSERT_TRUE(s) << "the close box did not hide the manual-cut window";

        // Cut parameters: a new row, an edit of it saved, then its deletion.
        ClickRect(s->rects.at("Cut"));
        s = demo.WaitFor([](const State& st) { return st.HasPoint("cut-new") && st.HasPoint("cut-thickness"); });
        ASSERT_TRUE(s) << "the cut editor did not open";
        Shot("cut.png");
        const int rows = std::stoi(s->Value("chartRows"));
        Click(s->points.at("cut-new"));
        s = demo.WaitFor([&](const State& st) { return std::stoi(st.Value("chartRows")) == rows + 1; });
        ASSERT_TRUE(s) << "New stored no row";
        TypeInto(demo, s->points.at("cut-thickness"), "7.5");
        s = demo.WaitFor([](const State& st) { return st.Value("edited").rfind("7.5", 0) == 0; });
        ASSERT_TRUE(s) << "the thickness field took no input";
        Click(s->points.at("cut-save"));
        s = demo.WaitFor([&](const State& st) { return st.HasPoint("cut-del"); });
        ASSERT_TRUE(s);
        EXPECT_EQ(std::stoi(s->Value("chartRows")), rows + 1);  // saved in place
        Shot("cut-edited.png");
        Click(s->points.at("cut-del"));
        s = demo.WaitFor([](const State& st) { return st.HasPoint("confirm-yes"); });
        ASSERT_TRUE(s) << "Del asked nothing";
        Shot("cut-confirm.png");
        Click(s->points.at("confirm-yes"));
        s = demo.WaitFor([&](const State& st) { return std::stoi(st.Value("chartRows")) == rows; });
        ASSERT_TRUE(s) << "the row was not deleted";
        ClickBar(*s, "cut", 2, 1);
        s = demo.WaitFor([](const State& st) { return !st.Has("cut"); });
        ASSERT_TRUE(s) << "Cancel did not close the cut editor";

        // Configuration: a new jog speed, stored by OK.
        ClickRect(s->rects.at("Config"));
        s = demo.WaitFor([](const State& st) { return st.HasPoint("config-jog"); });
        ASSERT_TRUE(s) << "the configuration dialog did not open";
        TypeInto(demo, s->points.at("config-jog"), "77");
        Shot("config.png");
        s = demo.WaitFor([](const State& st) { return st.Has("config"); });
        ClickBar(*s, "config", 2, 0);
        s = demo.WaitFor([](const State& st) { return !st.Has("config"); });
        ASSERT_TRUE(s) << "OK did not close the configuration dialog";
        EXPECT_EQ(s->Value("jog"), "77");

        // Leave: Cancel keeps the program; OK ends it.
        ClickRect(s->rects.at("Exit"));
        s = demo.WaitFor([](const State& st) { return st.HasPoint("bar-leave"); });
        ASSERT_TRUE(s) << "the leave dialog did not open";
        Shot("leave.png");
        ClickBar(*s, "leave", 2, 1);
        s = demo.WaitFor([](const State& st) { return !st.Has("leave"); });
        ASSERT_TRUE(s) << "Cancel did not close the leave dialog";
        ClickRect(s->rects.at("Exit"));
        s = demo.WaitFor([](const State& st) { return st.HasPoint("bar-leave"); });
        ASSERT_TRUE(s);
        ClickBar(*s, "leave", 2, 0);
        ASSERT_TRUE(demo.Ended()) << "OK on the leave dialog did not end the program";
    }
    // The configuration is there again after a restart.
    Demo again(database, programs, state);
    ASSERT_TRUE(again.started);
    auto s = again.WaitFor([](const State& st) { return st.Has("Load") && st.frame >= 5; });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Value("jog"), "77");
}

}  // namespace
