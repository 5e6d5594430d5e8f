// A program load runs beside the frames and the controller's poll: the file is
// read, ordered and drawn on a thread of its own without the controller's
// lock, the GUI thread cancels it at any moment or takes the result in a
// later frame, the poll goes on (and sees a lost link) while it reads, and a
// program too large for the machine's memory is refused before it is read.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/PresenterFixture.h"
#include "core/Translation.h"
#include "parts/CncProgramFile.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;

// A nest of rows of 10 x 10 mm squares, six lines each: long enough to load
// for many poll turns.
std::string Squares(int count) {
    std::string text = "G21 G90\n";
    for (int i = 0; i < count; ++i) {
        const std::string x = std::to_string((i % 100) * 12);
        const std::string x1 = std::to_string((i % 100) * 12 + 10);
        const std::string y = std::to_string((i / 100) * 12);
        const std::string y1 = std::to_string((i / 100) * 12 + 10);
        text += "G00 X" + x + " Y" + y + "\nM3\nG01 X" + x + " Y" + y1 + "\nG01 X" + x1 + " Y" + y1 + "\nG01 X" + x1 +
                " Y" + y + "\nG01 X" + x + " Y" + y + "\nM5\n";
    }
    return text + "M30\n";
}

// The presenter with the machine's free memory set by the test.
class BudgetPresenter : public RecordingPresenter {
public:
    using RecordingPresenter::RecordingPresenter;
    std::optional<std::uint64_t> AvailableMemoryBytes() const override { return available; }
    std::optional<std::uint64_t> available;
    // Loads started from now on call hold where they make the drawing.
    void HoldDrawing(std::function<void()> hold) { beforeLoadDrawing = std::move(hold); }
};

// Where a load makes its drawing, held until the test opens it.
class DrawingGate {
public:
    void HoldHere() {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    bool AwaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(2), [this] { return entered; });
    }
    bool Entered() {
        std::lock_guard<std::mutex> lock(mutex);
        return entered;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

class LoadHandOver : public PresenterTestOf<BudgetPresenter> {
protected:
    void SetUp() override {
        PresenterTestOf<BudgetPresenter>::SetUp();
        fs::create_directories(Work());
        std::ofstream(Small()) << Squares(3);
    }
    fs::path Work() const { return fs::path(scratch) / "programs"; }
    std::string Small() const { return (Work() / "small.nc").string(); }
    std::string Large() {
        const fs::path path = Work() / "large.nc";
        if (!fs::exists(path))
            std::ofstream(path) << Squares(20000);
        return path.string();
    }
};

TEST_F(LoadHandOver, ThePollGoesOnAndALostLinkIsSeenWhileAProgramLoads) {
    presenter->Start();
    params->DeviceName.Set(address);
    presenter->CmdReset();
    ASSERT_TRUE(presenter->IsConnected());
    const std::string large = Large();
    presenter->LoadProgram(large, 0);
    // The call returns with the load under way, nothing loaded yet.
    ASSERT_TRUE(presenter->IsProgramLoadRunning());
    EXPECT_EQ(presenter->GetProgramFileName(), "");
    simulator->SetLinkLost(true);
    bool lostSeenWhileLoading = false;
    int turnsWhileLoading = 0;
    const int turnsBefore = turns.load();
    while (presenter->IsProgramLoadRunning()) {
        if (presenter->GetMotionState() == static_cast<int32_t>(MotionStates::Disconnected))
            lostSeenWhileLoading = true;
        turnsWhileLoading = turns.load() - turnsBefore;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        presenter->Update();
    }
    EXPECT_GT(turnsWhileLoading, 2);
    EXPECT_TRUE(lostSeenWhileLoading);
    // The program is still loaded: the machine's state does not refuse a load
    // in Disconnected.
    EXPECT_EQ(presenter->GetProgramFileName(), large);
    EXPECT_FALSE(presenter->GetContours().empty());
}

TEST_F(LoadHandOver, ACancelAtAnyMomentKeepsTheProgramThatWasThere) {
    ASSERT_TRUE(LoadAndAwait(Small()));
    ASSERT_EQ(presenter->GetProgramFileName(), Small());
    const size_t contours = presenter->GetContours().size();
    const std::string large = Large();
    // Cancel after this many frames of 1 ms; -1 never.
    for (const int cancelAfter : {0, 1, 5, 30, -1}) {
        SCOPED_TRACE(cancelAfter);
        view.errors.clear();
        presenter->LoadProgram(large, 0);
        // A second request while one runs is ignored.
        presenter->LoadProgram(Small(), 0);
        for (int frame = 0; presenter->IsProgramLoadRunning(); ++frame) {
            ASSERT_LT(frame, 600000);
            if (frame == cancelAfter)
                presenter->CancelProgramLoad();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            presenter->Update();
        }
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        if (cancelAfter >= 0) {
            EXPECT_EQ(presenter->GetProgramFileName(), Small());
            EXPECT_EQ(presenter->GetContours().size(), contours);
        } else {
            EXPECT_EQ(presenter->GetProgramFileName(), large);
        }
    }
}

// The cut order and the contours of a large program take seconds: they are
// made on the load's thread, so the frames go on meanwhile with the program
// that was there still shown, and a cancel meanwhile keeps that program.
TEST_F(LoadHandOver, FramesGoOnWhileTheReadProgramIsDrawnAndACancelMeanwhileKeepsTheOldOne) {
    ASSERT_TRUE(LoadAndAwait(Small()));
    presenter->Controller().UpdateTimeEstimate();  // with the machine's speeds from here on
    const size_t oldContours = presenter->GetContours().size();
    const std::string large = Large();
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled while drawn" : "drawn");
        view.errors.clear();
        DrawingGate gate;
        presenter->HoldDrawing([&gate] { gate.HoldHere(); });
        presenter->LoadProgram(large, 0);
        presenter->HoldDrawing(nullptr);  // the load keeps its own
        // The frames run on a thread of their own: one held by the drawing
        // shows as frames that stop coming.
        std::atomic<int> framesWhileDrawn{0};
        std::atomic<bool> oldShown{true};
        std::atomic<bool> stop{false};
        std::thread frames([&] {
            bool cancelled = false;
            while (!stop.load()) {
                presenter->Update();
                if (gate.Entered()) {
                    if (cancel && !cancelled) {
                        presenter->CancelProgramLoad();
                        cancelled = true;
                    }
                    if (presenter->GetProgramFileName() != Small() ||
                        presenter->GetContours().size() != oldContours)
                        oldShown.store(false);
                    framesWhileDrawn.fetch_add(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const bool entered = gate.AwaitEntered();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (entered && framesWhileDrawn.load() < 20 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int counted = framesWhileDrawn.load();
        gate.Open();
        stop.store(true);
        frames.join();
        ASSERT_TRUE(entered) << "the load never came to the drawing";
        EXPECT_GE(counted, 20) << "the frames waited for the drawing";
        EXPECT_TRUE(oldShown.load()) << "the new program showed before its drawing was whole";
        ASSERT_TRUE(AwaitLoad());
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        if (cancel) {
            EXPECT_EQ(presenter->GetProgramFileName(), Small());
            EXPECT_EQ(presenter->GetContours().size(), oldContours);
        } else {
            EXPECT_EQ(presenter->GetProgramFileName(), large);
            EXPECT_GT(presenter->GetContours().size(), oldContours);
            EXPECT_GT(presenter->GetEstimatedTime(), 0.0f);
        }
    }
}

TEST_F(LoadHandOver, ThePresenterGoingStopsTheLoadFirst) {
    for (const int framesFirst : {0, 2, 20}) {
        SCOPED_TRACE(framesFirst);
        if (!presenter) {
            presenter = std::make_unique<BudgetPresenter>(*params, controller_test::FastTiming());
            presenter->SetView(&view);
        }
        presenter->LoadProgram(Large(), 0);
        for (int frame = 0; frame < framesFirst; ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            presenter->Update();
        }
        presenter.reset();
    }
}

TEST_F(LoadHandOver, AProgramBeyondTheMemoryBudgetIsRefusedUnreadAndNamesTheBudget) {
    ASSERT_TRUE(LoadAndAwait(Small()));
    const std::string large = Large();
    const std::uint64_t lines = CountProgramLines(large).value_or(0);
    ASSERT_EQ(lines, 20000u * 7u + 2u);
    struct Case {
        const char* name;
        std::uint64_t available;
        bool refused;
    };
    const Case cases[] = {
        {"one byte short", lines * kProgramPeakBytesPerLine - 1, true},
        {"just enough", lines * kProgramPeakBytesPerLine, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.errors.clear();
        presenter->available = c.available;
        ASSERT_TRUE(LoadAndAwait(large));
        if (c.refused) {
            ASSERT_EQ(view.errors.size(), 1u);
            EXPECT_EQ(view.errors[0], ZuCncPresenter::ProgramBudgetRefusal(lines, c.available));
            EXPECT_NE(view.errors[0].find(std::to_string(kProgramPeakBytesPerLine)), std::string::npos);
            EXPECT_EQ(presenter->GetLastErrorCode(), ecLoadProgram);
            // The program that was there stays.
            EXPECT_EQ(presenter->GetProgramFileName(), Small());
        } else {
            EXPECT_TRUE(view.errors.empty()) << view.errors.front();
            EXPECT_EQ(presenter->GetProgramFileName(), large);
        }
    }
}

// The refusal's text: the lines, what they need, the budget a line and what
// is free, in the operator's language.
TEST(ProgramBudget, TheRefusalNamesTheLinesTheNeedTheBudgetAndWhatIsFree) {
    constexpr std::uint64_t kMiB = 1024u * 1024u;
    const std::uint64_t lines = 10'000'000;
    const std::uint64_t free = 1024 * kMiB;
    std::string expected = Translate("programTooLarge");
    const std::pair<std::string, std::string> values[] = {
        {"{lines}", "10000000"},
        {"{needed}", std::to_string((lines * kProgramPeakBytesPerLine + kMiB - 1) / kMiB)},
        {"{budget}", std::to_string(kProgramPeakBytesPerLine)},
        {"{free}", "1024"}};
    for (const auto& [name, value] : values)
        expected.replace(expected.find(name), name.size(), value);
    EXPECT_EQ(ZuCncPresenter::ProgramBudgetRefusal(lines, free), expected);
    EXPECT_EQ(expected.find('{'), std::string::npos);
    EXPECT_EQ(ZuCncPresenter::ProgramBudgetRefusal(1000, free), "");
    EXPECT_EQ(ZuCncPresenter::ProgramBudgetRefusal(0, 0), "");
}

}  // namespace
}  // namespace presenter_test
