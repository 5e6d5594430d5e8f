/*
 * Starts the program as a child process in a scratch folder and drives it from outside through
 * xdotool, import, its log file and the simulator's records. SetUp builds the display, the folder
 * and the simulator, StartProgram launches the child on them, and FindWindow stores the window id
 * that Key needs. The waits go through WaitUntil, which polls a condition by reading the log, the
 * screen or the simulator afresh. The members pid and started tie the start, Exited and
 * StopProgram together: started is true only while there is a child to reap.
 */
#include "app/main/ProgramSession.h"

#include <fcntl.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/main/TiedChild.h"
#include "core/Translation.h"
#include "platform/UserConfig.h"
#include "support/CiSkip.h"
#include "support/Loopback.h"

extern char** environ;

namespace fs = std::filesystem;
using boardsim::BoardRecord;
using boardsim::BoardSimulator;

namespace {

// A command that fails and one that prints nothing both give an empty string, as the exit status
// is dropped.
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

// A file that does not exist yet reads as empty text, so a wait on the log can begin before the
// program has created it.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Single quotes for the shell, so typed text reaches xdotool as it is.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string ScreenPoint(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

}  // namespace

// For 8-bit channels this runs from 0 to 765: (10, 20, 30) against (40, 20, 10) gives 30 + 0 + 20
// = 50.
int ColourDistance(const Pixel& a, const Pixel& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

Screenshot::Screenshot(const fs::path& file, unsigned long window) : wholeScreen(window == 0) {
    const std::string source = window == 0 ? std::string("root") : std::to_string(window);
    if (XClient("import -window " + source + " " + file.string())) {
        // The 3 makes the loader deliver three bytes a pixel whatever the file holds. `channels`
        // receives the file's own count, so it must not be used as the stride. On failure pixels
        // stays null.
        pixels = stbi_load(file.string().c_str(), &width, &height, &channels, 3);
    }
}

Screenshot::~Screenshot() {
    if (pixels != nullptr) {
        stbi_image_free(pixels);
    }
}

// A shot of the whole screen must cover at least the 1300 x 768 that tests probe at fixed points;
// a single window may have any size.
bool Screenshot::Valid() const {
    return pixels != nullptr && (wholeScreen ? width >= 1300 && height >= 768 : width > 0 && height > 0);
}

// Rows lie one after another without padding: at width 1300 the point (5, 2) starts at byte (2 *
// 1300 + 5) * 3 = 7815. Nothing is checked here, so call it only after Valid() and with a point
// inside the image.
Pixel Screenshot::At(int x, int y) const {
    const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
    return Pixel{p[0], p[1], p[2]};
}

int Screenshot::Count(int x0, int y0, int x1, int y1, const std::function<bool(const Pixel&)>& pred) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            n += pred(At(x, y)) ? 1 : 0;
        }
    }
    return n;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Sends TERM after 20 s and KILL 2 s later; the non-zero status of a timeout then makes Shell
// return false. The prefix bounds one simple command, not a second one joined with && or a
// semicolon.
bool XClient(const std::string& command) { return Shell("timeout -k 2 20 " + command); }

// The condition is tested before the clock, so it runs at least once, and once more after a sleep
// that crosses the deadline. A slow condition is not interrupted and can overrun the bound.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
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

void ProgramSession::SetUp() {
    if (!Shell("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null")) {
        ZU_SKIP_OR_FAIL_UNDER_CI("needs Xvfb, xdotool and import");
    }
    // Must come before StartProgram, which copies this process's environment, with the DISPLAY set
    // here, for the child.
    display = std::make_unique<PrivateDisplay>(displayWidth, displayHeight);
    ASSERT_TRUE(display->Running()) << "the test's own X server did not start";
    std::string pattern = fs::temp_directory_path().string() + "/zu-program-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // mkdtemp has replaced the X's in pattern in place, so it now holds the real folder name.
    // TearDown removes the folder only once scratch is set.
    scratch = pattern;
    temp = scratch / "ZuRirovo";
    home = scratch / "home";
    database = scratch / "ZuCnc.db";
    fs::copy_file(fs::path(ZU_BINARY_DIR) / "data/ZuCnc.db", database);
    fs::create_directories(ProgramFolder());

    BoardSimulator::Options options;
    options.host = UniqueLoopbackAddress();
    simulator = std::make_unique<BoardSimulator>(options);
    ASSERT_EQ(simulator->Start(), 0);
}

// Runs even when SetUp stopped halfway, so each step copes with a part that was never made. The
// program goes first, while its board and display still exist, and the folder it writes to goes
// last.
void ProgramSession::TearDown() {
    StopProgram();
    simulator.reset();
    display.reset();
    std::error_code ignored;
    if (!scratch.empty()) {
        fs::remove_all(scratch, ignored);
    }
}

void ProgramSession::StartProgram(const std::vector<std::string>& extraEnv) {
    const std::string program = std::string(ZU_BINARY_DIR) + "/src/app/zucnc";
    std::vector<std::string> args = {program, "-config", database.string(), "-board",
                                     simulator->GetOptions().host};
    if (windowed)
        args.insert(args.begin() + 1, "-win");
    // These pointers refer to the strings in args, so args must not change from here until the
    // child has been spawned; that is why -win is inserted earlier.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The program's logs go to a temporary folder of this test, which does
    // not exist yet: the program must make it at its first start.
    std::vector<std::string> env = extraEnv;
    env.push_back("ZU_TEMP_DIR=" + temp.string());
    env.push_back("HOME=" + home.string());
    // The program's texts in the language the test reads them in (its own
    // home folder holds no settings file to choose one).
    env.push_back(std::string(platform::kLanguageVariable) + "=" + platform::LanguageValue());
    // glfwTerminate unloads the GL driver, and the leak checker then reports
    // the driver's own allocations with no module to name; the program's code
    // is leak-checked by the tests of its parts.
    std::string sanitizer = "detect_leaks=0";
    // Inherited entries for the names set above are left out, so the test's values are not
    // contradicted by a second entry.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            // 13 is the length of "ASAN_OPTIONS=". Inherited options are kept and ours appended,
            // because the later one wins: abort_on_error=1 becomes
            // abort_on_error=1:detect_leaks=0.
            sanitizer = entry.substr(13) + ":" + sanitizer;
        } else if (entry.rfind("ZU_TEMP_DIR=", 0) != 0 && entry.rfind("HOME=", 0) != 0 &&
                   entry.rfind(std::string(platform::kLanguageVariable) + "=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back("ASAN_OPTIONS=" + sanitizer);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // An id from an earlier start belongs to a window of that run; FindWindow must be called again
    // before Key.
    window = 0;
    // Each start appends, so a test that starts the program twice keeps both runs' traces.
    const int output = open(OutputFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid = SpawnTiedChild(program.c_str(), argv.data(), envp.data(), scratch.c_str(), -1, output);
    if (output >= 0) {
        close(output);
    }
    // A failed spawn leaves started false, which keeps StopProgram from calling kill with 0 or a
    // negative pid, which would signal whole groups of processes.
    started = pid > 0;
}

// Polls without blocking. The status is handed out once: the call that reaps the child clears
// started, and later calls return none, so the caller must keep the value.
std::optional<int> ProgramSession::Exited() {
    if (!started) {
        return std::nullopt;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        started = false;
        // A death by signal is reported as the shell does, 128 plus its number: SIGSEGV (11) gives
        // 139. An exit code of -1 arrives as 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return std::nullopt;
}

void ProgramSession::StopProgram() {
    if (started) {
        // SIGKILL cannot be caught, so the blocking wait below does not depend on the program's
        // cooperation.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        started = false;
    }
}

unsigned long ProgramSession::FindWindow() {
    window = 0;
    const std::string search = "timeout -k 2 10 xdotool search --onlyvisible --pid " + std::to_string(pid) +
                               " --name '^ZU Vavere$' 2>/dev/null";
    WaitUntil([&] {
        std::istringstream found(ShellOutput(search));
        window = 0;
        // With several matches the first id is taken; empty output leaves window at 0 and the
        // polling goes on.
        found >> window;
        return window != 0;
    });
    return window;
}

// On failure the program may still be running; TearDown stops it.
bool ProgramSession::Launch(std::string& why) {
    StartProgram();
    if (!started) {
        why = "the program could not be started";
        return false;
    }
    if (FindWindow() == 0) {
        why = "no window appeared" + Evidence("no-window");
        return false;
    }
    if (!WaitForLog("ZuRirovo started.")) {
        why = "no start line in the log" + Evidence("no-start-line");
        return false;
    }
    return true;
}

std::string ProgramSession::Log() const { return ReadFile(temp / "Logs/ZuRirovo.txt"); }

std::string ProgramSession::Status() const {
    const std::string log = Log();
    // The leading newline admits only lines that begin with the mark. With "Status: IDLE" followed
    // by "Status: RUN" the last match wins and RUN is returned.
    const std::string mark = "\nStatus: ";
    const size_t at = log.rfind(mark);
    if (at == std::string::npos) {
        return {};
    }
    const size_t begin = at + mark.size();
    // If the last line has no newline yet, the length becomes huge and substr cuts it at the end
    // of the log.
    return log.substr(begin, log.find('\n', begin) - begin);
}

// Compares with the latest status only, so one that comes and goes between two polls is missed;
// StatusShownSince finds those.
bool ProgramSession::StatusBecomes(const char* key, std::chrono::milliseconds bound) const {
    return WaitUntil([&] { return Status() == Translate(key); }, bound);
}

bool ProgramSession::StatusShownSince(size_t logOffset, const char* key) const {
    const std::string line = "\nStatus: " + std::string(Translate(key)) + "\n";
    // The search starts one character early to include the newline that ended the earlier log: at
    // offset 100 that is index 99. Offset 0 stays 0, as subtracting would wrap around. The newline
    // at the end of the line rules out a longer status with the same beginning.
    return Log().find(line, logOffset == 0 ? 0 : logOffset - 1) != std::string::npos;
}

std::string ProgramSession::Output() const { return ReadFile(OutputFile()); }

bool ProgramSession::OutputHas(const std::string& text) const { return Output().find(text) != std::string::npos; }

bool ProgramSession::LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }

int ProgramSession::CrashDumps() const {
    int dumps = 0;
    std::error_code error;
    // A missing folder sets error and yields an empty range, so the count is 0.
    for (const auto& entry : fs::directory_iterator(temp, error))
        dumps += entry.path().extension() == ".dmp";
    return dumps;
}

bool ProgramSession::WaitForLog(const std::string& text, std::chrono::milliseconds bound) const {
    return WaitUntil([&] { return LogHas(text); }, bound);
}

bool ProgramSession::Click(int x, int y) {
    // The pointer arrives, then the button goes down and up, each a moment
    // apart, as a hand does: the program then sees the pointer over the
    // control before the press.
    return XClient("xdotool mousemove " + ScreenPoint(x, y) + " sleep 0.1 mousedown 1 sleep 0.1 mouseup 1");
}

bool ProgramSession::ClickUntil(int x, int y, const std::function<bool()>& done, int tries,
                                std::chrono::milliseconds perTry) {
    // At least one click is sent, even if done() already holds. A click that xdotool fails to send
    // uses up a try without waiting.
    for (int i = 0; i < tries; ++i) {
        if (Click(x, y) && WaitUntil(done, perTry)) {
            return true;
        }
    }
    return false;
}

bool ProgramSession::DoubleClick(int x, int y) {
    return XClient("xdotool mousemove " + ScreenPoint(x, y) + " click --repeat 2 --delay 80 1");
}

bool ProgramSession::MoveTo(int x, int y) { return XClient("xdotool mousemove " + ScreenPoint(x, y)); }

bool ProgramSession::ParkPointer() { return MoveTo(kWidth - 1, kHeight - 1); }

// Sent to the window FindWindow stored, whereas KeyDown and KeyUp name no window.
bool ProgramSession::Key(const std::string& keys) {
    return XClient("xdotool key --window " + std::to_string(window) + " " + keys);
}

bool ProgramSession::KeyDown(const std::string& key) { return XClient("xdotool keydown " + key); }

bool ProgramSession::KeyUp(const std::string& key) { return XClient("xdotool keyup " + key); }

bool ProgramSession::HoldKeyUntil(const std::string& key, const std::function<bool()>& done) {
    if (!KeyDown(key)) {
        return false;
    }
    const bool seen = WaitUntil(done);
    // KeyUp stands first so that it runs even after a timeout; with the operands swapped, the key
    // would stay down for the rest of the test.
    return KeyUp(key) && seen;
}

bool ProgramSession::Type(const std::string& text) {
    // The -- keeps text that begins with a dash from being read as an option. At 30 ms a
    // character, XClient's 20 s allow some 660 characters at most.
    return XClient("xdotool type --delay 30 -- " + Quoted(text));
}

bool ProgramSession::ScreenShows(const std::string& file, const std::function<bool(const Screenshot&)>& shows,
                                 std::chrono::milliseconds bound) {
    const bool shown = WaitUntil(
        [&] {
            Screenshot shot(Shot(file));
            // Valid() has to come first, since shows() may read pixels. Each poll writes over the
            // same file.
            return shot.Valid() && shows(shot);
        },
        bound);
    std::error_code ignored;
    // Copied after a timeout too, so the last screen of a failed wait can be looked at.
    fs::copy_file(Shot(file), fs::path(ZU_BINARY_DIR) / file, fs::copy_options::overwrite_existing, ignored);
    return shown;
}

bool ProgramSession::ScreenNow(const std::string& file, const std::function<bool(const Screenshot&)>& shows) {
    Screenshot shot(Shot(file));
    return shot.Valid() && shows(shot);
}

std::string ProgramSession::Evidence(const std::string& name) const {
    // getpid() is the test process, not the program's pid, so test processes running side by side
    // write separate files.
    const fs::path file =
        fs::path(ZU_BINARY_DIR) / ("program-failed-" + name + "-" + std::to_string(getpid()) + ".png");
    const bool shot = XClient("import -window root " + file.string());
    // The tail says what happened last; the start of a long log rarely does.
    const auto tail = [](std::string text, size_t size) {
        // 5000 characters with a size of 4000 lose their first 1000 and gain "..." in front.
        return text.size() > size ? "..." + text.substr(text.size() - size) : text;
    };
    return "\nscreenshot: " + (shot ? file.string() : std::string("(none could be taken)")) +
           "\nprogram log:\n" + tail(Log(), 4000) + "\nprogram output:\n" + tail(Output(), 4000);
}

bool ProgramSession::AskedForStatus() {
    for (const boardsim::PacketEvent& e : simulator->Packets()) {
        if (e.code == CommandCode::GetStatus) {
            return true;
        }
    }
    return false;
}

bool ProgramSession::Connect() {
    // Counted before the key is sent, so an earlier reset does not pass for this one: with 1 on
    // record, the wait needs 2.
    const int resets = CountOf(Records(), CommandCode::Reset);
    return Key("Escape") && WaitUntil([&] { return CountOf(Records(), CommandCode::Reset) > resets; }) &&
           WaitUntil([&] { return AskedForStatus(); });
}

// Replaces a file of that name; a missing source gives false instead of an exception.
bool ProgramSession::PlaceProgram(const std::string& dataFile, const std::string& name) {
    std::error_code error;
    fs::copy_file(fs::path(ZU_TEST_DATA_DIR) / dataFile, ProgramFolder() / name, fs::copy_options::overwrite_existing,
                  error);
    return !error;
}
