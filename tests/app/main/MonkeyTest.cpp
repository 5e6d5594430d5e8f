// The monkey: the real program against the board simulator, on an X server
// of its own, given minutes of random clicks, drags, wheel turns, keys, typed
// text, window sizes and close requests, biased towards the widgets of every
// screen and dialog. It must never end abnormally (a signal, a library
// assertion, a sanitizer report) nor hang (its event loop stops answering).
// A leave through the leave dialog is no fault: the program is started again
// and the run goes on.
//
// ZU_MONKEY_SECONDS sets the run's length (180 s by default), ZU_MONKEY_SEED
// its seed (random by default, printed). Each action is printed and written
// to <build>/monkey-<seed>.actions; ZU_MONKEY_SHOTS names a folder for a
// screenshot every 20 actions; a fault's file, trimmed to what causes
// it, goes to tests/data/app/monkey/ where MonkeyReplayTest replays it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main/MonkeyActions.h"
#include "app/main/ProgramSession.h"
#include "app/main/WindowClose.h"
#include "app/main/WindowPing.h"
#include "params/CncDb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultSeconds = 180;
// The settings database's parameter that shows the on-screen keypad.
constexpr int kIdTouchScreen = 10055;
// The loop's answer to a ping can wait for a frame, and a frame of a
// sanitizer build on a loaded machine takes a while; two misses in a row
// this long are a hang.
constexpr int kPingBoundMs = 30000;
constexpr auto kPingEvery = std::chrono::seconds(10);
// What the program's output shows when it ends abnormally: a sanitizer's
// report, a library assertion, the crash handler's line.
constexpr const char* kFaultMarks[] = {"ERROR: AddressSanitizer", "runtime error:", "Assertion `",
                                       "ERROR: LeakSanitizer", "Erro inesperado", "terminate called"};

std::string Tail(const std::string& text, size_t size) {
    return text.size() > size ? "..." + text.substr(text.size() - size) : text;
}

class MonkeySession : public ProgramSession {
protected:
    MonkeySession() {
        displayWidth = MonkeyPlanner::kMaxWidth;
        displayHeight = MonkeyPlanner::kMaxHeight;
    }

    void SetUp() override {
        ProgramSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Something for the load dialog to load and cut: a program and a drawing.
        ASSERT_TRUE(PlaceProgram("main/two-squares.nc", "two-squares.nc"));
        ASSERT_TRUE(PlaceProgram("parts/fuzz_dxf_import/lines_square.dxf", "plate.dxf"));
        // A quick homing, so that a reference started by chance ends while the monkey plays.
        simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(300); });
    }

    // Starts the program (again); false with the reason in `fault`.
    bool Begin() {
        std::string why;
        if (!Launch(why)) {
            fault = "the program did not start: " + why;
            return false;
        }
        width = kWidth;
        height = kHeight;
        lastPing = Clock::now();
        return true;
    }

    // Performs one action and looks at the program afterwards; false once a
    // fault is found (described in `fault`). A leave starts it again.
    bool Step(const MonkeyAction& action) {
        const std::string line = FormatAction(action);
        history.push_back(line);
        if (history.size() > 40) {
            history.pop_front();
        }
        ++performed;
        ++counts[line.substr(0, line.find(' '))];
        if (record.is_open()) {
            record << line << std::endl;
        }
        std::cout << "monkey " << performed << " +" << SecondsSinceStart() << "s: " << line << std::endl;
        if (!Perform(action)) {
            ++failedClients;
        }
        if (!shots.empty() && performed % 20 == 0) {
            XClient("import -window root " + (shots / ("monkey-" + std::to_string(performed) + ".png")).string());
        }
        // A setting is made before a start, with no program to look at.
        return action.kind == MonkeyAction::Kind::Setting || Healthy();
    }

    // No fault now, and the event loop answers. False with `fault` set.
    bool Healthy() {
        if (!OutputFault() || !ExitFault()) {
            return false;
        }
        if (Clock::now() - lastPing < kPingEvery) {
            return true;
        }
        lastPing = Clock::now();
        if (PingWindow(window, kPingBoundMs) || PingWindow(window, kPingBoundMs)) {
            return true;
        }
        // A program that ended meanwhile is judged by how it ended; one left
        // and started again is well.
        const int leavesBefore = leaves;
        if (!ExitFault() || !OutputFault()) {
            return false;
        }
        if (leaves != leavesBefore) {
            return true;
        }
        // The main thread's stack goes into the crash dump, to show where it hangs.
        if (pid > 0) {
            syscall(SYS_tgkill, pid, pid, SIGABRT);
        }
        WaitUntil([&] { return Exited().has_value(); }, std::chrono::seconds(10));
        fault = "the program stopped answering (no ping answer in " + std::to_string(2 * kPingBoundMs / 1000) +
                " s)" + Dumps();
        return false;
    }

    // Healthy, with the window pinged however recently it last was.
    bool HealthyNow() {
        lastPing = Clock::time_point();
        return Healthy();
    }

    // What a person needs to replay and mend a fault.
    std::string Report() const {
        std::ostringstream out;
        out << fault << "\nseed " << seed << ", after " << performed << " actions, " << leaves
            << " leaves; every action in " << recordFile.string() << "\nthe last actions:\n";
        for (const std::string& line : history) {
            out << "  " << line << "\n";
        }
        out << "program log:\n" << Tail(Log(), 3000) << "\nprogram output:\n" << Tail(Output(), 6000);
        return out.str();
    }

    void OpenRecord(const std::string& name) {
        recordFile = fs::path(ZU_BINARY_DIR) / name;
        record.open(recordFile);
        record << "# seed " << seed << std::endl;
    }

    double SecondsSinceStart() const {
        return std::chrono::duration<double>(Clock::now() - runStart).count();
    }

    uint64_t seed = 0;
    // ZU_MONKEY_SHOTS: a folder for a screenshot every 20 actions, to see where the monkey went.
    fs::path shots = std::getenv("ZU_MONKEY_SHOTS") != nullptr ? fs::path(std::getenv("ZU_MONKEY_SHOTS")) : fs::path();
    int width = kWidth, height = kHeight;
    int performed = 0, leaves = 0, failedClients = 0;
    std::map<std::string, int> counts;
    std::string fault;
    Clock::time_point runStart = Clock::now();

private:
    bool Perform(const MonkeyAction& a) {
        const std::string at = std::to_string(a.x) + " " + std::to_string(a.y);
        switch (a.kind) {
        case MonkeyAction::Kind::Click:
            return XClient("xdotool mousemove " + at + " sleep 0.05 mousedown 1 sleep 0.08 mouseup 1");
        case MonkeyAction::Kind::DoubleClick:
            return XClient("xdotool mousemove " + at + " click --repeat 2 --delay 80 1");
        case MonkeyAction::Kind::RightClick:
            return XClient("xdotool mousemove " + at + " sleep 0.05 click 3");
        case MonkeyAction::Kind::Drag: {
            const std::string middle = std::to_string((a.x + a.x2) / 2) + " " + std::to_string((a.y + a.y2) / 2);
            const std::string end = std::to_string(a.x2) + " " + std::to_string(a.y2);
            return XClient("xdotool mousemove " + at + " sleep 0.05 mousedown 1 sleep 0.1 mousemove " + middle +
                           " sleep 0.1 mousemove " + end + " sleep 0.1 mouseup 1");
        }
        case MonkeyAction::Kind::Wheel:
            return XClient("xdotool mousemove " + at + " click --repeat " + std::to_string(std::abs(a.x2)) +
                           " --delay 40 " + (a.x2 > 0 ? "4" : "5"));
        case MonkeyAction::Kind::Key:
            return Key(a.text);
        case MonkeyAction::Kind::Type:
            return Type(a.text);
        case MonkeyAction::Kind::Resize:
            width = std::clamp(a.x, 1, displayWidth);
            height = std::clamp(a.y, 1, displayHeight);
            return XClient("xdotool windowsize " + std::to_string(window) + " " + std::to_string(width) + " " +
                           std::to_string(height));
        case MonkeyAction::Kind::Close:
            return RequestWindowClose(window);
        case MonkeyAction::Kind::Pause:
            std::this_thread::sleep_for(std::chrono::milliseconds(a.x));
            return true;
        case MonkeyAction::Kind::Setting: {
            CncDb db(database.string());
            return db.WriteConfigParameter(a.x, a.text);
        }
        }
        return false;
    }

    // False when the output since the last look shows a fault.
    bool OutputFault() {
        const std::string output = Output();
        for (const char* mark : kFaultMarks) {
            const size_t at = output.find(mark, std::min(outputSeen, output.size()));
            if (at != std::string::npos) {
                // Let the report be written to its end before it is read.
                WaitUntil([&] { return Exited().has_value(); }, std::chrono::seconds(10));
                fault = std::string("the program's output shows a fault (\"") + mark + "\")" + Dumps();
                return false;
            }
        }
        // A mark cut in two by the read is found next time.
        outputSeen = output.size() > 64 ? output.size() - 64 : 0;
        return true;
    }

    // False when the program ended other than by a leave; a leave starts it again.
    bool ExitFault() {
        const std::optional<int> status = Exited();
        if (!status) {
            return true;
        }
        if (*status != 0 || Log().rfind("\nZuRirovo terminated.") == std::string::npos) {
            fault = "the program ended with status " + std::to_string(*status) + Dumps();
            return false;
        }
        ++leaves;
        std::cout << "monkey: the program was left (" << leaves << " so far); starting it again" << std::endl;
        if (record.is_open()) {
            record << "# the program was left here and started again" << std::endl;
        }
        // The next start's log is appended; the leave just seen is not seen twice.
        fs::rename(temp / "Logs/ZuRirovo.txt", temp / ("Logs/ZuRirovo-" + std::to_string(leaves) + ".txt"));
        return Begin();
    }

    // The crash dumps the program wrote, for the report.
    std::string Dumps() const {
        std::string text;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(temp, ignored)) {
            if (entry.path().extension() == ".dmp") {
                std::ifstream in(entry.path());
                std::stringstream dump;
                dump << in.rdbuf();
                // The reason, the signal and the backtrace come first; the memory map after them.
                text += "\ncrash dump " + entry.path().filename().string() + ":\n" + dump.str().substr(0, 4000);
            }
        }
        return text;
    }

    std::deque<std::string> history;
    std::ofstream record;
    fs::path recordFile;
    size_t outputSeen = 0;
    Clock::time_point lastPing = Clock::now();
};

uint64_t SeedFromEnvironment() {
    if (const char* text = std::getenv("ZU_MONKEY_SEED"); text != nullptr && *text != '\0') {
        return std::strtoull(text, nullptr, 10);
    }
    return std::random_device{}() * 0x100000000ull + std::random_device{}();
}

int SecondsFromEnvironment() {
    if (const char* text = std::getenv("ZU_MONKEY_SECONDS"); text != nullptr && *text != '\0') {
        return std::max(1, std::atoi(text));
    }
    return kDefaultSeconds;
}

class MonkeyTest : public MonkeySession {};

TEST_F(MonkeyTest, RandomInputInEveryScreenNeitherCrashesNorHangsTheProgram) {
    seed = SeedFromEnvironment();
    const int seconds = SecondsFromEnvironment();
    std::cout << "monkey: seed " << seed << ", " << seconds << " s (ZU_MONKEY_SEED=" << seed
              << " plays the same choices again)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    OpenRecord("monkey-" + std::to_string(seed) + ".actions");
    // Every other seed with the on-screen keypad.
    MonkeyAction touch;
    touch.kind = MonkeyAction::Kind::Setting;
    touch.x = kIdTouchScreen;
    touch.text = seed % 2 != 0 ? "1" : "0";
    ASSERT_TRUE(Step(touch)) << Report();
    ASSERT_TRUE(Begin()) << Report();
    MonkeyPlanner planner(seed);
    std::mt19937 pauses(static_cast<uint32_t>(seed));
    // Connected first, so that the machine's own dialogs can be reached.
    MonkeyAction connect;
    connect.kind = MonkeyAction::Kind::Key;
    connect.text = "Escape";
    ASSERT_TRUE(Step(connect)) << Report();
    runStart = Clock::now();
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        ASSERT_TRUE(Step(planner.Next(width, height))) << Report();
        // A moment for the program to draw what the action opened.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 150)(pauses)));
    }
    // The last actions' effects, then a last look, pinged and judged as every
    // look is: the last actions may have left the program, which then ends
    // while it is pinged, and a leave is no fault.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(HealthyNow()) << fault << "\n" << Report();
    std::ostringstream summary;
    summary << "monkey: seed " << seed << ", " << performed << " actions in " << SecondsSinceStart() << " s, "
            << leaves << " leaves, " << failedClients << " failed X clients;";
    for (const auto& [kind, n] : counts) {
        summary << " " << kind << " " << n;
    }
    std::cout << summary.str() << std::endl;
    EXPECT_GT(performed, 50) << "too few actions to have tried anything";
}

// A run is replayed from its printed lines: every action the planner makes
// reads back as itself, and every point lies inside the window it was made for.
TEST(MonkeyActionsTest, EveryPlannedActionReadsBackFromItsLineAndStaysInTheWindow) {
    MonkeyPlanner planner(12345);
    int width = 1300, height = 768;
    for (int i = 0; i < 5000; ++i) {
        const MonkeyAction a = planner.Next(width, height);
        const std::string line = FormatAction(a);
        SCOPED_TRACE(line);
        const std::optional<MonkeyAction> back = ParseAction(line);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->kind, a.kind);
        EXPECT_EQ(FormatAction(*back), line);
        switch (a.kind) {
        case MonkeyAction::Kind::Resize:
            EXPECT_TRUE(a.x >= MonkeyPlanner::kMinWidth && a.x <= MonkeyPlanner::kMaxWidth);
            EXPECT_TRUE(a.y >= MonkeyPlanner::kMinHeight && a.y <= MonkeyPlanner::kMaxHeight);
            width = a.x;
            height = a.y;
            break;
        case MonkeyAction::Kind::Drag:
            EXPECT_TRUE(a.x2 >= 0 && a.x2 < width && a.y2 >= 0 && a.y2 < height);
            [[fallthrough]];
        case MonkeyAction::Kind::Click:
        case MonkeyAction::Kind::DoubleClick:
        case MonkeyAction::Kind::RightClick:
        case MonkeyAction::Kind::Wheel:
            EXPECT_TRUE(a.x >= 0 && a.x < width && a.y >= 0 && a.y < height);
            break;
        default:
            break;
        }
    }
    // Typed text keeps its spaces; a line that is no action is refused.
    EXPECT_EQ(ParseAction("type x y z")->text, "x y z");
    for (const char* bad : {"", "# a comment", "click 10", "jump 1 2", "drag 1 2 3", "type", "setting 10055"}) {
        EXPECT_FALSE(ParseAction(bad).has_value()) << bad;
    }
}

// The inputs that once crashed or hung the program, each replayed in full.
std::vector<std::string> RecordedCases() {
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fs::path(ZU_TEST_DATA_DIR) / "app/monkey", ignored)) {
        if (entry.path().extension() == ".actions") {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class MonkeyReplayTest : public MonkeySession, public testing::WithParamInterface<std::string> {};

TEST_P(MonkeyReplayTest, RecordedInputNoLongerHarmsTheProgram) {
    std::ifstream in(GetParam());
    ASSERT_TRUE(in.is_open()) << GetParam();
    std::vector<MonkeyAction> actions;
    for (std::string line; std::getline(in, line);) {
        if (const std::optional<MonkeyAction> action = ParseAction(line)) {
            actions.push_back(*action);
        } else {
            ASSERT_TRUE(line.empty() || line[0] == '#') << "not an action: " << line;
        }
    }
    ASSERT_FALSE(actions.empty());
    OpenRecord("monkey-replay-" + fs::path(GetParam()).stem().string() + ".actions");
    // The settings at the top are made before the start.
    size_t first = 0;
    for (; first < actions.size() && actions[first].kind == MonkeyAction::Kind::Setting; ++first) {
        ASSERT_TRUE(Step(actions[first])) << Report();
    }
    ASSERT_TRUE(Begin()) << Report();
    for (size_t i = first; i < actions.size(); ++i) {
        ASSERT_TRUE(Step(actions[i])) << Report();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(HealthyNow()) << fault << "\n" << Report();
}

INSTANTIATE_TEST_SUITE_P(Recorded, MonkeyReplayTest, testing::ValuesIn(RecordedCases()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = fs::path(info.param).stem().string();
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MonkeyReplayTest);

}  // namespace
