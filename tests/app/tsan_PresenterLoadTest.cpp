// A program load runs beside the frames and the controller's poll: the file is
// read, ordered and drawn on a thread of its own without the controller's
// lock, the GUI thread cancels it at any moment or takes the result in a
// later frame, the poll goes on (and sees a lost link) while it reads, and a
// program too large for the machine's memory is refused before it is read.
// The changes of a loaded program (parts ticked or reset, a kerf, an
// alignment) are made the same way, and a start never runs the program from
// before a change asked for.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/PresenterFixture.h"
#include "core/ErrorCode.h"
#include "core/Translation.h"
#include "parts/CncProgramFile.h"
#include "parts/ProgramDisplayList.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;

// A nest of rows of 10 x 10 mm squares, six lines each: long enough to load
// for many poll turns.
std::string Squares(int count) { return SquareNest(count, 100); }

// The presenter with the machine's free memory set by the test.
class BudgetPresenter : public RecordingPresenter {
public:
    using RecordingPresenter::RecordingPresenter;
    std::optional<std::uint64_t> AvailableMemoryBytes() const override { return available; }
    std::optional<std::uint64_t> available;
    // Loads started from now on call hold where they make the drawing.
    void HoldDrawing(std::function<void()> hold) { holds[Step::LoadDrawing] = std::move(hold); }
    // Changes of the program started from now on call hold once they have
    // read the program.
    void HoldRebuild(std::function<void()> hold) { holds[Step::Rebuild] = std::move(hold); }
    // What a change or a close replaces is, from now on, freed once hold
    // returns.
    void HoldRelease(std::function<void()> hold) { holds[Step::Release] = std::move(hold); }
    // Restores started from now on call hold once they have read the work
    // file.
    void HoldRestore(std::function<void()> hold) { holds[Step::RestoreDrawing] = std::move(hold); }
    // Saves of the work started from now on call hold before they write.
    void HoldWorkSave(std::function<void()> hold) { holds[Step::WorkSave] = std::move(hold); }
    // Starts pressed from now on call hold before they copy the run's path.
    void HoldStart(std::function<void()> hold) { holds[Step::StartPrepare] = std::move(hold); }
    // Saves of the program started from now on call hold before they write.
    void HoldProgramSave(std::function<void()> hold) { holds[Step::ProgramSave] = std::move(hold); }

protected:
    using Step = JobStep;
    std::function<void()> BeforeJobStep(Step step) const override {
        const auto found = holds.find(step);
        return found == holds.end() ? std::function<void()>() : found->second;
    }

private:
    std::map<Step, std::function<void()>> holds;  // GUI thread, like the queueing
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
    bool Opened() {
        std::lock_guard<std::mutex> lock(mutex);
        return open;
    }
    // Runs act on this thread while the work is held here, and opens the
    // gate from another thread a moment later: whether act waited for it.
    bool ActWaitsForTheOpening(const std::function<void()>& act) {
        std::atomic<bool> opened{false};
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            opened.store(true);
            Open();
        });
        act();
        const bool waited = opened.load();
        opener.join();
        return waited;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Runs a stand-in for the window on a thread of its own: first, then
    // frame after frame until the work has been held here for 20 of them (a
    // minute at most) and let go. Whether the work came here, and how many
    // frames came while it was held.
    std::pair<bool, int> FramesWhileHeld(const std::function<void()>& first, const std::function<void()>& frame) {
        std::atomic<int> frames{0};
        std::atomic<bool> stop{false};
        std::thread window([&] {
            first();
            while (!stop.load()) {
                frame();
                if (Entered())
                    frames.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const bool came = AwaitEntered();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (came && frames.load() < 20 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int counted = frames.load();
        Open();
        stop.store(true);
        window.join();
        return {came, counted};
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
    ASSERT_TRUE(AwaitBoardCommands());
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
        bool oldShown = true;
        bool cancelled = false;
        const auto [entered, counted] = gate.FramesWhileHeld([] {}, [&] {
            presenter->Update();
            if (!gate.Entered())
                return;
            if (cancel && !cancelled) {
                presenter->CancelProgramLoad();
                cancelled = true;
            }
            // Once the gate opens, the new program may be put in place.
            if (!gate.Opened())
                oldShown = oldShown && presenter->GetProgramFileName() == Small() &&
                           presenter->GetContours().size() == oldContours;
        });
        ASSERT_TRUE(entered) << "the load never came to the drawing";
        EXPECT_GE(counted, 20) << "the frames waited for the drawing";
        EXPECT_TRUE(oldShown) << "the new program showed before its drawing was whole";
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
        {"one byte short", ProgramPeakBytes(lines) - 1, true},
        {"just enough", ProgramPeakBytes(lines), false},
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

class ProgramRebuild : public LoadHandOver {
protected:
    // Connected and idle (an alignment is taken only so), the squares loaded.
    void LoadSquares(int count) {
        if (!presenter->IsConnected()) {
            presenter->Start();
            params->DeviceName.Set(address);
            presenter->CmdReset();
            ASSERT_TRUE(AwaitBoardCommands());
            ASSERT_TRUE(presenter->IsConnected());
        }
        const fs::path path = Work() / ("squares" + std::to_string(count) + ".nc");
        std::ofstream(path) << Squares(count);
        ASSERT_TRUE(LoadAndAwait(path.string()));
        ASSERT_TRUE(view.errors.empty()) << view.errors.front();
        presenter->Controller().UpdateTimeEstimate();
    }
    // The program in place, as the window reads it.
    CncProgram& Program() { return *presenter->Controller().LoadedProgram(); }
    std::vector<PartTreeNode*> Parts() { return presenter->GetProcessedPartList()->SortedChildren(); }
    // As the parts list does when a part's box is unticked.
    static void Untick(PartTreeNode& part) {
        part.partEnabled.store(false);
        part.SetEnabled(false);
        for (PartTreeNode* child : part.SortedChildren())
            child->SetEnabled(false);
    }
    // Thirty squares with the kerf on and the zero away from the table's
    // corner, where the kerf would lie below it: ready to start.
    void LoadSquaresReadyToCut() {
        ASSERT_NO_FATAL_FAILURE(LoadSquares(30));
        ASSERT_TRUE(presenter->Controller().SetPosition(Position(100, 100, 0, 0, 0, 0)));
        ASSERT_TRUE(Eventually([&] { return params->MachineCoordinate.Get().x == 100.0f; }));
        presenter->CmdSetProgramZero(59, true);
        ASSERT_TRUE(AwaitBoardCommands());
        params->KerfEnable.Set(true);
    }
    // A kerf asked for, its change held once it has read the program.
    void HoldAKerfChange(DrawingGate& gate) {
        presenter->HoldRebuild([&gate] { gate.HoldHere(); });
        presenter->SetKerf(1.0f);
        presenter->HoldRebuild(nullptr);
        ASSERT_TRUE(gate.AwaitEntered());
    }
    void StopAndAwaitIdle() {
        presenter->CmdStop();
        ASSERT_TRUE(Eventually([&] {
            presenter->Update();
            return presenter->GetMotionState() == static_cast<int32_t>(MotionStates::Idle);
        }));
    }
    // The part ids the installed cut path cuts.
    std::set<int> CutIds() {
        std::set<int> ids;
        for (const SegmentPtr& segment : presenter->GetProcessedPartList()->cutPath)
            if (segment->line > 0)
                ids.insert(segment->line);
        return ids;
    }
    // The points of a drawing's cut path, in path order.
    static std::vector<Vector3> CutPathPoints(const ContourList& contours) {
        std::vector<Vector3> points;
        for (const Contour& contour : contours) {
            if (contour.kind != ContourCutPath)
                continue;
            const std::vector<Vector3> more = contour.Points();
            points.insert(points.end(), more.begin(), more.end());
        }
        return points;
    }
    // The names of the parts switched off.
    std::set<std::string> OffNames() {
        std::set<std::string> names;
        for (PartTreeNode* part : Parts())
            if (!part->IsEnabled())
                names.insert(part->name);
        return names;
    }
    // Runs frames on a thread of their own while the rebuild is held at the
    // gate: how many came and whether the program from before stayed in
    // place throughout (its cut path and drawing as they were).
    struct HeldFrames {
        bool entered = false;
        int frames = 0;
        bool oldShown = true;
    };
    HeldFrames FramesWhileHeld(DrawingGate& gate) {
        const std::size_t path = presenter->GetProcessedPartList()->cutPath.size();
        const std::size_t contours = presenter->GetContours().size();
        const float kerf = Program().kerf;
        HeldFrames held;
        std::tie(held.entered, held.frames) = gate.FramesWhileHeld([] {}, [&] {
            presenter->Update();
            // Once the gate opens, the changed program may be put in place.
            if (gate.Entered() && !gate.Opened() &&
                (presenter->GetProcessedPartList()->cutPath.size() != path ||
                 presenter->GetContours().size() != contours || !(Program().kerf == kerf)))
                held.oldShown = false;
        });
        return held;
    }
};

// Each change is made beside the window: the frames go on while it is held,
// the program from before stays in place until the changed one is whole, and
// then the change is there.
TEST_F(ProgramRebuild, FramesGoOnWhileAChangeIsMadeAndItIsPutInPlaceWhole) {
    ASSERT_NO_FATAL_FAILURE(LoadSquares(300));
    struct Case {
        const char* name;
        std::function<void()> ask;
        std::function<void()> check;
    };
    std::string unticked;
    const Case cases[] = {
        {"a part unticked",
         [&] {
             PartTreeNode* part = Parts()[1];
             unticked = part->name;
             const int id = part->Id();
             Untick(*part);
             presenter->RefreshDisplay();
             EXPECT_EQ(CutIds().count(id), 1u) << "the path changed on the window";
         },
         [&] {
             EXPECT_EQ(OffNames(), std::set<std::string>{unticked});
             EXPECT_EQ(CutIds().size(), Parts().size() - 1);
         }},
        {"the parts reset",
         [&] { presenter->ResetParts(); },
         [&] {
             EXPECT_TRUE(OffNames().empty());
             EXPECT_EQ(CutIds().size(), Parts().size());
         }},
        {"a kerf",
         [&] {
             params->KerfEnable.Set(true);
             presenter->SetKerf(1.0f);
         },
         [&] {
             EXPECT_EQ(Program().kerf, 1.0f);
             EXPECT_EQ(params->Kerf.Get(), 1.0f);
         }},
        {"an alignment",
         [&] {
             params->MachineCoordinate.Set(Position(10, 10, 0, 0, 0, 0));
             params->ProgramOffset.Set(Position{});
             presenter->CmdAlign(false);
         },
         [&] {
             EXPECT_NEAR(Program().rotation, 0.785398f, 1e-5f);
             // Turned a quarter of a right angle: the first square's corner
             // lies on the diagonal.
             const Box3& box = presenter->GetContours().bounds;
             EXPECT_LT(box.min.x, -1.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawingGate gate;
        presenter->HoldRebuild([&gate] { gate.HoldHere(); });
        c.ask();
        presenter->HoldRebuild(nullptr);
        const HeldFrames held = FramesWhileHeld(gate);
        ASSERT_TRUE(held.entered) << "the change was not made beside the window";
        EXPECT_GE(held.frames, 20) << "the frames waited for the change";
        EXPECT_TRUE(held.oldShown) << "the changed program showed before it was whole";
        ASSERT_TRUE(AwaitRebuild());
        c.check();
        // What is installed is what a rebuild in place would give.
        const std::size_t path = presenter->GetProcessedPartList()->cutPath.size();
        std::string text;
        presenter->GetProcessedPartList()->AppendGCode(text);
        std::string inPlace;
        {
            // The poll publishes the program's pick index each turn: a
            // rebuild in place is made under its lock.
            auto hold = presenter->Controller().Lock();
            Program().Reorder(false);
            presenter->GetProcessedPartList()->AppendGCode(inPlace);
        }
        EXPECT_EQ(presenter->GetProcessedPartList()->cutPath.size(), path);
        EXPECT_EQ(text, inPlace);
    }
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
}

// Changes asked for in a row, some while another is made, all end up in the
// program, in the order asked; none is lost to the one made meanwhile.
TEST_F(ProgramRebuild, ChangesInARowAreAllApplied) {
    ASSERT_NO_FATAL_FAILURE(LoadSquares(30));
    params->KerfEnable.Set(true);
    const std::vector<PartTreeNode*> parts = Parts();
    const std::string first = parts[0]->name;
    const std::string second = parts[2]->name;
    const std::string third = parts[4]->name;
    struct Case {
        const char* name;
        std::vector<std::function<void()>> steps;  // the first is held at the gate
        float kerf;
        std::set<std::string> off;
    };
    const auto untick = [this](std::string name) {
        return [this, name] {
            for (PartTreeNode* part : Parts())
                if (part->name == name)
                    Untick(*part);
            presenter->RefreshDisplay();
        };
    };
    const auto kerf = [this](float value) { return [this, value] { presenter->SetKerf(value); }; };
    const Case cases[] = {
        {"tick, tick, kerf", {untick(first), untick(second), kerf(0.5f)}, 0.5f, {first, second}},
        {"kerf, tick", {kerf(1.0f), untick(third)}, 1.0f, {first, second, third}},
        {"kerf, kerf back", {kerf(0.5f), kerf(1.0f)}, 1.0f, {first, second, third}},
        {"reset, tick", {[this] { presenter->ResetParts(); }, untick(second)}, 1.0f, {second}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawingGate gate;
        presenter->HoldRebuild([&gate] { gate.HoldHere(); });
        c.steps[0]();
        presenter->HoldRebuild(nullptr);
        ASSERT_TRUE(gate.AwaitEntered());
        for (std::size_t i = 1; i < c.steps.size(); ++i)
            c.steps[i]();
        gate.Open();
        ASSERT_TRUE(AwaitRebuild());
        EXPECT_EQ(Program().kerf, c.kerf);
        EXPECT_EQ(OffNames(), c.off);
        EXPECT_EQ(CutIds().size(), Parts().size() - c.off.size());
        for (PartTreeNode* part : Parts())
            EXPECT_EQ(CutIds().count(part->Id()), part->IsEnabled() ? 1u : 0u) << part->name;
    }
}

// The estimate of a changed or loaded program is planned beside the window,
// with the speeds of the installed program copied there: the window only puts
// it in place, and shows what a plan there would show. Speeds changed since
// the copy are those of the estimate shown: it is then planned again there.
TEST_F(ProgramRebuild, TheEstimateOfAChangedOrLoadedProgramIsPlannedBesideTheWindow) {
    ASSERT_NO_FATAL_FAILURE(LoadSquares(300));
    params->KerfEnable.Set(true);
    int asked = 0;  // each asks for something other than the one before
    struct Case {
        const char* name;
        std::function<void(DrawingGate&)> ask;  // held at the gate beside the window
    };
    const auto holdRebuild = [this](DrawingGate& gate, const std::function<void()>& ask) {
        presenter->HoldRebuild([&gate] { gate.HoldHere(); });
        ask();
        presenter->HoldRebuild(nullptr);
    };
    const Case cases[] = {
        {"a part unticked",
         [&](DrawingGate& gate) {
             holdRebuild(gate, [&] {
                 Untick(*Parts()[asked]);
                 presenter->RefreshDisplay();
             });
         }},
        {"a kerf", [&](DrawingGate& gate) { holdRebuild(gate, [&] { presenter->SetKerf(0.5f + 0.25f * asked); }); }},
        {"an alignment",
         [&](DrawingGate& gate) {
             holdRebuild(gate, [&] {
                 params->MachineCoordinate.Set(Position(10, 1.0f + asked, 0, 0, 0, 0));
                 params->ProgramOffset.Set(Position{});
                 presenter->CmdAlign(false);
             });
         }},
        {"a load",
         [&](DrawingGate& gate) {
             const fs::path path = Work() / ("load" + std::to_string(asked) + ".nc");
             std::ofstream(path) << Squares(200 + asked);
             presenter->HoldDrawing([&gate] { gate.HoldHere(); });
             presenter->LoadProgram(path.string(), 0);
             presenter->HoldDrawing(nullptr);
         }},
    };
    for (const bool speedsChanged : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (speedsChanged ? ", the speeds changed meanwhile" : ""));
            ++asked;
            DrawingGate gate;
            c.ask(gate);
            ASSERT_TRUE(gate.AwaitEntered());
            if (speedsChanged) {
                params->CuttingFeedRate.Set(params->CuttingFeedRate.Get() * 0.8f);
                auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
                Program().EstimateRunTime(*params);
            }
            // A load or a remake puts another program in place, which counts
            // its own plans.
            const CncProgram* before = &Program();
            const std::uint64_t plans = Program().PlansInPlace();
            gate.Open();
            ASSERT_TRUE(AwaitRebuild());
            ASSERT_TRUE(view.errors.empty()) << view.errors.front();
            EXPECT_EQ(Program().PlansInPlace() - (&Program() == before ? plans : 0u), speedsChanged ? 1u : 0u)
                << "the window planned the estimate";
            const float taken = presenter->GetEstimatedTime();
            const float left = Program().EstimatedTimeLeft();
            {
                // The same path planned in place with the machine's speeds.
                auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
                Program().EstimateRunTime(*params);
            }
            EXPECT_GT(taken, 0.0f);
            EXPECT_EQ(taken, presenter->GetEstimatedTime());
            EXPECT_EQ(left, Program().EstimatedTimeLeft());
        }
    }
}

// The parts reset, or one more unticked, on the window while a change reads
// the flags beside it, or once it has read them: the flags are the ones asked
// last, and the cut path and its drawing follow them.
TEST_F(ProgramRebuild, PartsResetOrUntickedWhileAChangeReadsTheFlagsEndAsAsked) {
    ASSERT_NO_FATAL_FAILURE(LoadSquares(300));
    params->KerfEnable.Set(true);
    ASSERT_TRUE(AwaitRebuild());
    struct Case {
        const char* name;
        bool remake;  // a kerf: the program is made again, else only its path
        bool held;    // the change has read the flags; else it reads them meanwhile
        bool reset;   // else a third part unticked
    };
    constexpr Case kCases[] = {
        {"path, reset meanwhile", false, false, true},
        {"path, untick meanwhile", false, false, false},
        {"kerf, reset meanwhile", true, false, true},
        {"kerf, reset once read", true, true, true},
        {"kerf, untick once read", true, true, false},
    };
    float kerf = 0.5f;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        presenter->ResetParts();
        ASSERT_TRUE(AwaitRebuild());
        std::set<std::string> off;
        for (int i = 0; i < 2; ++i) {
            off.insert(Parts()[i]->name);
            Untick(*Parts()[i]);
        }
        presenter->RefreshDisplay();
        ASSERT_TRUE(AwaitRebuild());
        ASSERT_EQ(OffNames(), off);
        DrawingGate gate;
        if (c.held)
            presenter->HoldRebuild([&gate] { gate.HoldHere(); });
        if (c.remake) {
            kerf = kerf == 0.5f ? 1.0f : 0.5f;
            presenter->SetKerf(kerf);
        } else {
            presenter->RefreshDisplay();
        }
        presenter->HoldRebuild(nullptr);
        if (c.held) {
            ASSERT_TRUE(gate.AwaitEntered());
        }
        if (c.reset) {
            presenter->ResetParts();
            off.clear();
        } else {
            off.insert(Parts()[2]->name);
            Untick(*Parts()[2]);
            presenter->RefreshDisplay();
        }
        gate.Open();
        ASSERT_TRUE(AwaitRebuild());
        if (c.remake) {
            EXPECT_EQ(Program().kerf, kerf);
        }
        EXPECT_EQ(OffNames(), off);
        const std::set<int> cut = CutIds();
        for (PartTreeNode* part : Parts())
            EXPECT_EQ(cut.count(part->Id()), part->IsEnabled() ? 1u : 0u) << part->name;
        // The drawing's cut path is the one a drawing made afresh shows.
        ProgramDisplayList fresh(&Program());
        fresh.GenerateDisplayList();
        EXPECT_EQ(CutPathPoints(presenter->GetContours()), CutPathPoints(fresh.Contours()));
    }
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
}

// A start while a change is made waits for it: the program from before the
// change is never run (a part unticked is never cut, a kerf asked for is
// there).
TEST_F(ProgramRebuild, AStartWhileAChangeIsMadeRunsTheChangedProgram) {
    ASSERT_NO_FATAL_FAILURE(LoadSquaresReadyToCut());
    PartTreeNode* part = Parts()[0];
    const std::string name = part->name;
    DrawingGate gate;
    presenter->HoldRebuild([&gate] { gate.HoldHere(); });
    Untick(*part);
    presenter->RefreshDisplay();
    presenter->HoldRebuild(nullptr);
    presenter->SetKerf(1.0f);
    ASSERT_TRUE(gate.AwaitEntered());
    EXPECT_TRUE(gate.ActWaitsForTheOpening([&] {
        presenter->CmdCycleStart(nullptr);
        presenter->CompleteCycleStart();
    }))
        << "the start did not wait for the change";
    EXPECT_EQ(presenter->GetMotionState(), static_cast<int32_t>(MotionStates::Execute));
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    std::set<int> cut;
    float kerf = 0.0f;
    {
        auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
        kerf = Program().kerf;
        cut = CutIds();
    }
    EXPECT_EQ(kerf, 1.0f);
    EXPECT_EQ(OffNames(), std::set<std::string>{name});
    for (PartTreeNode* p : Parts())
        EXPECT_EQ(cut.count(p->Id()), p->name == name ? 0u : 1u) << p->name;
    EXPECT_FALSE(presenter->IsProgramRebuildPending());
    ASSERT_NO_FATAL_FAILURE(StopAndAwaitIdle());
}

// A press of start while a change is made does not hold the window: the
// start waits behind the change, shown as being prepared, and runs the
// changed program once it is in place. A change that could not be made
// leaves the start unrun and says why. The press once waited on the
// window's thread for every change, restore and save on the line.
TEST_F(ProgramRebuild, AStartWhileAChangeIsMadeWaitsBehindItWithoutHoldingTheWindow) {
    ASSERT_NO_FATAL_FAILURE(LoadSquaresReadyToCut());
    DrawingGate gate;
    ASSERT_NO_FATAL_FAILURE(HoldAKerfChange(gate));
    EXPECT_FALSE(gate.ActWaitsForTheOpening([&] { presenter->CmdCycleStart(nullptr); }))
        << "the press waited for the change";
    EXPECT_TRUE(presenter->IsCycleStartPrepared());
    ASSERT_TRUE(FramesWhile([&] { return presenter->IsCycleStartPrepared(); }));
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    EXPECT_EQ(presenter->GetMotionState(), static_cast<int32_t>(MotionStates::Execute));
    {
        auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
        EXPECT_EQ(Program().kerf, 1.0f);
    }
    ASSERT_NO_FATAL_FAILURE(StopAndAwaitIdle());

    // A change that fails: the start behind it never runs.
    view.errors.clear();
    // The change may begin only in a later frame (the run's end published
    // after the stop's state): it fails whenever it begins.
    presenter->HoldRebuild([] { throw std::runtime_error("no room"); });
    presenter->SetKerf(2.0f);
    presenter->CmdCycleStart(nullptr);
    ASSERT_TRUE(FramesWhile([&] { return presenter->IsCycleStartPrepared() || presenter->IsProgramRebuildPending(); }));
    presenter->HoldRebuild(nullptr);
    PollTurns();
    EXPECT_EQ(view.errors, std::vector<std::string>{Translate("msgStartNotPrepared") + std::string("no room")});
    EXPECT_EQ(presenter->GetMotionState(), static_cast<int32_t>(MotionStates::Idle));
    EXPECT_FALSE(simulator->Snapshot().arcOn);
}

// The program is written beside the window: the save returns at once and
// the frames go on while it is held (it held the window and the
// controller's lock for the whole write and its sync); the file is the same
// as one written on the spot and loads back to the same parts.
TEST_F(ProgramRebuild, FramesGoOnWhileTheProgramIsSavedAndTheFileLoadsBackTheSame) {
    ASSERT_NO_FATAL_FAILURE(LoadSquares(30));
    const std::string reference = (Work() / "reference.nc").string();
    const std::string saved = (Work() / "saved.nc").string();
    ASSERT_TRUE(presenter->Controller().SaveProgram(reference));
    const size_t parts = Parts().size();
    DrawingGate gate;
    presenter->HoldProgramSave([&gate] { gate.HoldHere(); });
    bool queued = false;
    const auto [entered, frames] =
        gate.FramesWhileHeld([&] { queued = presenter->SaveProgram(saved); }, [&] { presenter->Update(); });
    presenter->HoldProgramSave(nullptr);
    ASSERT_TRUE(entered);
    EXPECT_GE(frames, 20) << "the save held the window";
    EXPECT_TRUE(queued);
    ASSERT_TRUE(FramesWhile([&] { return presenter->IsProgramSaveRunning(); }));
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    const auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_FALSE(contents(saved).empty());
    EXPECT_EQ(contents(saved), contents(reference));
    ASSERT_TRUE(LoadAndAwait(saved));
    EXPECT_EQ(Parts().size(), parts);
}

// A start whose preparation threw (the copy of a large path running out of
// memory) used to vanish without a word: it is said, nothing reaches the
// board, and the next press starts.
TEST_F(ProgramRebuild, AStartThatCouldNotBePreparedIsSaidAndTheNextPressRuns) {
    ASSERT_NO_FATAL_FAILURE(LoadSquaresReadyToCut());
    presenter->HoldStart([] { throw std::bad_alloc(); });
    presenter->CmdCycleStart(nullptr);
    presenter->HoldStart(nullptr);
    presenter->CompleteCycleStart();
    EXPECT_EQ(view.errors, std::vector<std::string>{Translate("msgStartNotPrepared") +
                                                    std::string(std::bad_alloc().what())});
    EXPECT_FALSE(presenter->IsCycleStartPrepared());
    PollTurns();
    EXPECT_EQ(presenter->GetMotionState(), static_cast<int32_t>(MotionStates::Idle));
    EXPECT_FALSE(simulator->Snapshot().arcOn);

    view.errors.clear();
    presenter->CmdCycleStart(nullptr);
    presenter->CompleteCycleStart();
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    EXPECT_EQ(presenter->GetMotionState(), static_cast<int32_t>(MotionStates::Execute));
    ASSERT_NO_FATAL_FAILURE(StopAndAwaitIdle());
}

// A program jog pressed while a change of the program is made is refused,
// and said so: waiting for the change would hold the window for as long as
// it takes. Once it is made, the program jog is taken.
TEST_F(ProgramRebuild, AProgramJogWhileAChangeIsMadeIsRefusedWithoutWaiting) {
    ASSERT_NO_FATAL_FAILURE(LoadSquaresReadyToCut());
    DrawingGate gate;
    ASSERT_NO_FATAL_FAILURE(HoldAKerfChange(gate));
    view.errors.clear();
    bool asked = true;
    EXPECT_FALSE(gate.ActWaitsForTheOpening([&] { asked = presenter->CmdProgramJogOn(false); }))
        << "the program jog waited for the change";
    EXPECT_FALSE(asked);
    EXPECT_EQ(view.errors, std::vector<std::string>{Translate("msgProgramBeingPrepared")});
    EXPECT_EQ(presenter->Controller().PendingAsks(), 0u);
    ASSERT_TRUE(AwaitRebuild());
    EXPECT_TRUE(presenter->CmdProgramJogOn(false));
    EXPECT_TRUE(presenter->CmdProgramJogOff());
    ASSERT_TRUE(Eventually([&] {
        presenter->Update();
        return presenter->Controller().PendingAsks() == 0 &&
               presenter->GetMotionState() == static_cast<int32_t>(MotionStates::Idle);
    }));
}

// A kerf chosen while the program runs leaves the path being cut alone and
// is made once the run is over: the next run cuts with it.
TEST_F(ProgramRebuild, AKerfChosenDuringARunIsMadeWhenTheRunIsOver) {
    ASSERT_NO_FATAL_FAILURE(LoadSquaresReadyToCut());
    const float before = Program().kerf;
    ASSERT_NE(before, 1.0f);
    presenter->CmdCycleStart(nullptr);
    presenter->CompleteCycleStart();
    ASSERT_EQ(presenter->GetMotionState(), static_cast<int32_t>(MotionStates::Execute));
    presenter->SetKerf(1.0f);
    for (int frame = 0; frame < 20; ++frame) {
        presenter->Update();
        auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
        if (!presenter->Controller().ProgramRunUnderway())
            break;
        EXPECT_EQ(Program().kerf, before) << "the program changed under the run";
    }
    ASSERT_NO_FATAL_FAILURE(StopAndAwaitIdle());
    ASSERT_TRUE(AwaitRebuild());
    EXPECT_EQ(Program().kerf, 1.0f);
}

// A load or a close while a change is made wins: the program is the loaded
// one, or none, and nothing of the change is left over.
TEST_F(ProgramRebuild, ALoadOrACloseWhileAChangeIsMadeWins) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "load");
        ASSERT_NO_FATAL_FAILURE(LoadSquares(30));
        Untick(*Parts()[0]);
        DrawingGate gate;
        presenter->HoldRebuild([&gate] { gate.HoldHere(); });
        presenter->RefreshDisplay();
        presenter->HoldRebuild(nullptr);
        ASSERT_TRUE(gate.AwaitEntered());
        if (close) {
            // The close waits its turn in the frames, not on the window.
            EXPECT_FALSE(gate.ActWaitsForTheOpening([&] { presenter->CloseProgram(); }))
                << "the close waited for the change";
        } else {
            presenter->LoadProgram(Small(), 0);
            // The load is read but waits for the change before it replaces it.
            for (int frame = 0; frame < 200; ++frame) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                presenter->Update();
            }
            EXPECT_NE(presenter->GetProgramFileName(), Small());
            gate.Open();
        }
        ASSERT_TRUE(AwaitRebuild());
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        EXPECT_TRUE(OffNames().empty());
        if (close) {
            EXPECT_EQ(presenter->GetProgramFileName(), "");
            EXPECT_TRUE(presenter->GetContours().empty());
        } else {
            EXPECT_EQ(presenter->GetProgramFileName(), Small());
            EXPECT_EQ(Parts().size(), 3u);
            EXPECT_EQ(CutIds().size(), 3u);
        }
    }
}

// A close frees the closed program beside the window: the frames go on while
// the freeing is held, the program is closed before it is freed, keeps its
// kerf, and a program loaded next is whole.
TEST_F(ProgramRebuild, FramesGoOnWhileAClosedProgramIsFreed) {
    ASSERT_NO_FATAL_FAILURE(LoadSquares(300));
    const float kerf = Program().kerf;
    DrawingGate gate;
    presenter->HoldRelease([&gate] { gate.HoldHere(); });
    std::optional<bool> closedBeforeFreed;
    const auto [entered, held] = gate.FramesWhileHeld([&] { presenter->CloseProgram(); },
                                                      [&] {
                                                          presenter->Update();
                                                          if (!gate.Entered() || closedBeforeFreed)
                                                              return;
                                                          closedBeforeFreed =
                                                              presenter->GetProgramFileName().empty() &&
                                                              presenter->GetContours().empty() &&
                                                              presenter->GetProcessedPartList()->cutPath.empty() &&
                                                              Parts().empty();
                                                      });
    presenter->HoldRelease(nullptr);
    ASSERT_TRUE(entered) << "the closed program was not freed beside the window";
    EXPECT_GE(held, 20) << "the frames waited for the freeing";
    EXPECT_EQ(closedBeforeFreed, std::optional<bool>(true));
    EXPECT_TRUE(Program().kerf == kerf || (std::isnan(kerf) && std::isnan(Program().kerf)));
    ASSERT_TRUE(LoadAndAwait(Small()));
    EXPECT_EQ(Parts().size(), 3u);
    EXPECT_EQ(CutIds().size(), 3u);
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
}

// Saved work is restored in the test's own folder, the program's current
// folder, where the work file lies.
class WorkRestore : public ProgramRebuild {
protected:
    void SetUp() override {
        ProgramRebuild::SetUp();
        before = fs::current_path();
        fs::current_path(scratch);
    }
    void TearDown() override {
        fs::current_path(before);
        ProgramRebuild::TearDown();
    }
    bool AwaitRestore() {
        return FramesWhile([this] { return presenter->IsWorkRestoreRunning(); });
    }
    bool AwaitWorkSave() {
        return FramesWhile([this] { return presenter->IsWorkSaveRunning(); });
    }
    // The parts of the job in the work file; 0 when it does not read.
    std::size_t PartsSaved() {
        WorkRead saved;
        if (!MotionController::ReadWork((fs::path(scratch) / "work.zuwf").string(), saved))
            return 0;
        return saved.program.processed.SortedChildren().size();
    }
    std::string ProgramText() {
        std::string text;
        presenter->GetProcessedPartList()->AppendGCode(text);
        return text;
    }
    // Starts a restore and waits until it is held at the gate, its file read.
    void RestoreHeldAt(DrawingGate& gate) {
        presenter->HoldRestore([&gate] { gate.HoldHere(); });
        ASSERT_TRUE(presenter->LoadWork());
        presenter->HoldRestore(nullptr);
        ASSERT_TRUE(gate.AwaitEntered());
    }
    // The squares ready to cut, a part unticked, saved as the work; then a
    // program of three squares loaded over it.
    void SaveSquaresWithAPartUnticked() {
        ASSERT_NO_FATAL_FAILURE(LoadSquaresReadyToCut());
        unticked = Parts()[1]->name;
        Untick(*Parts()[1]);
        presenter->RefreshDisplay();
        ASSERT_TRUE(AwaitRebuild());
        savedText = ProgramText();
        savedContours = presenter->GetContours().size();
        ASSERT_TRUE(presenter->SaveWork());
        ASSERT_TRUE(AwaitWorkSave());
        ASSERT_TRUE(LoadAndAwait(Small()));
        ASSERT_EQ(Parts().size(), 3u);
        view.errors.clear();
    }
    fs::path before;
    std::string unticked;
    std::string savedText;
    std::size_t savedContours = 0;
};

// The work is read and drawn beside the window: the frames go on while it is
// held, the program from before stays until the restored one is whole, and
// then the job is there as it was saved.
TEST_F(WorkRestore, FramesGoOnWhileSavedWorkIsRestoredAndItIsPutInPlaceWhole) {
    ASSERT_NO_FATAL_FAILURE(SaveSquaresWithAPartUnticked());
    const std::string shown = ProgramText();
    const std::size_t contours = presenter->GetContours().size();
    DrawingGate gate;
    presenter->HoldRestore([&gate] { gate.HoldHere(); });
    bool oldShown = true;
    bool started = false;
    // The restore is asked for on the thread standing in for the window.
    const auto [entered, held] = gate.FramesWhileHeld([&] { started = presenter->LoadWork(); }, [&] {
        presenter->Update();
        if (!gate.Opened())
            oldShown = oldShown && ProgramText() == shown && presenter->GetContours().size() == contours;
    });
    presenter->HoldRestore(nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(entered) << "the work file was never read";
    EXPECT_GE(held, 20) << "the frames waited for the restore";
    EXPECT_TRUE(oldShown) << "the restored program showed before it was whole";
    ASSERT_TRUE(AwaitRestore());
    EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecWorkRestored)});
    EXPECT_EQ(Parts().size(), 30u);
    EXPECT_EQ(OffNames(), std::set<std::string>{unticked});
    EXPECT_EQ(ProgramText(), savedText);
    EXPECT_EQ(presenter->GetContours().size(), savedContours);
    EXPECT_EQ(CutIds().size(), 29u);
    // Planned beside the window: in place only by the restore's upload,
    // which plans with the job's settings.
    EXPECT_EQ(Program().PlansInPlace(), 1u) << "the window planned the restored job's estimate";
    EXPECT_GT(presenter->GetEstimatedTime(), 0.0f);
}

// A start while the work is restored waits for it and runs the restored job:
// neither the program from before nor the part left out is cut.
TEST_F(WorkRestore, AStartWhileSavedWorkIsRestoredRunsTheRestoredJob) {
    ASSERT_NO_FATAL_FAILURE(SaveSquaresWithAPartUnticked());
    DrawingGate gate;
    ASSERT_NO_FATAL_FAILURE(RestoreHeldAt(gate));
    EXPECT_TRUE(gate.ActWaitsForTheOpening([&] {
        presenter->CmdCycleStart(nullptr);
        presenter->CompleteCycleStart();
    }))
        << "the start did not wait for the restore";
    EXPECT_EQ(presenter->GetMotionState(), static_cast<int32_t>(MotionStates::Execute));
    std::size_t parts = 0;
    std::set<int> cut;
    {
        auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
        parts = Parts().size();
        cut = CutIds();
    }
    EXPECT_FALSE(presenter->IsWorkRestoreRunning());
    EXPECT_EQ(parts, 30u);
    for (PartTreeNode* p : Parts())
        EXPECT_EQ(cut.count(p->Id()), p->name == unticked ? 0u : 1u) << p->name;
    ASSERT_NO_FATAL_FAILURE(StopAndAwaitIdle());
    EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecWorkRestored)});
}

// A save while the work is restored waits for it, in the frames, and saves
// the restored job, not the program it replaces.
TEST_F(WorkRestore, ASaveWhileSavedWorkIsRestoredSavesTheRestoredJob) {
    ASSERT_NO_FATAL_FAILURE(SaveSquaresWithAPartUnticked());
    DrawingGate gate;
    ASSERT_NO_FATAL_FAILURE(RestoreHeldAt(gate));
    bool saved = false;
    EXPECT_FALSE(gate.ActWaitsForTheOpening([&] { saved = presenter->SaveWork(); }))
        << "the save held the window until the restore was done";
    ASSERT_TRUE(saved);
    ASSERT_TRUE(AwaitWorkSave());
    EXPECT_EQ(PartsSaved(), 30u);
    EXPECT_EQ(view.errors,
              (std::vector<std::string>{GetErrorCodeText(ecWorkRestored), GetErrorCodeText(ecWorkSaved)}));
}

// The work is encoded and written beside the window: the save returns at
// once and the frames go on while it is held; the old file stays whole until
// the new one replaces it, a second press writes nothing more, and the file
// then holds the job of the press.
TEST_F(WorkRestore, FramesGoOnWhileTheWorkIsSavedAndTheFileHoldsTheJobOfThePress) {
    ASSERT_NO_FATAL_FAILURE(SaveSquaresWithAPartUnticked());
    ASSERT_EQ(Parts().size(), 3u);
    DrawingGate gate;
    presenter->HoldWorkSave([&gate] { gate.HoldHere(); });
    bool saved = false;
    bool again = false;
    std::size_t partsWhileHeld = 0;
    const auto [entered, frames] = gate.FramesWhileHeld([&] { saved = presenter->SaveWork(); },
                                                        [&] {
                                                            presenter->Update();
                                                            if (!gate.Entered() || again)
                                                                return;
                                                            partsWhileHeld = PartsSaved();
                                                            again = presenter->SaveWork();
                                                        });
    presenter->HoldWorkSave(nullptr);
    ASSERT_TRUE(entered);
    EXPECT_GE(frames, 20) << "the save held the window";
    EXPECT_TRUE(saved);
    EXPECT_TRUE(again);
    EXPECT_EQ(partsWhileHeld, 30u) << "the old file was not whole while the save ran";
    ASSERT_TRUE(AwaitWorkSave());
    EXPECT_EQ(PartsSaved(), 3u);
    EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecWorkSaved)});
}

// A start while the work is written waits for the save: the run would move
// the cursor and switch off the parts the file keeps.
TEST_F(WorkRestore, AStartWhileTheWorkIsSavedWaitsForTheSave) {
    ASSERT_NO_FATAL_FAILURE(SaveSquaresWithAPartUnticked());
    DrawingGate gate;
    presenter->HoldWorkSave([&gate] { gate.HoldHere(); });
    ASSERT_TRUE(presenter->SaveWork());
    presenter->HoldWorkSave(nullptr);
    ASSERT_TRUE(gate.AwaitEntered());
    EXPECT_TRUE(gate.ActWaitsForTheOpening([&] {
        presenter->CmdCycleStart(nullptr);
        presenter->CompleteCycleStart();
    }))
        << "the start did not wait for the save";
    EXPECT_FALSE(presenter->IsWorkSaveRunning());
    EXPECT_EQ(presenter->GetMotionState(), static_cast<int32_t>(MotionStates::Execute));
    ASSERT_NO_FATAL_FAILURE(StopAndAwaitIdle());
    EXPECT_EQ(PartsSaved(), 3u);
    EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecWorkSaved)});
}

// A rewind or a reset of the parts while the work is written waits for the
// save, which reads the cursor and the parts' flags without the controller's
// lock: the file keeps the job of the press, and the program changes once
// the file is written. The press waits in the frames, not on the window.
TEST_F(WorkRestore, AProgramChangeWhileTheWorkIsSavedWaitsForTheSave) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<bool()> unchanged;  // the program as the save found it
        std::function<void()> check;      // the program, once the save has ended
    };
    const Case cases[] = {
        {"rewind",
         [this] { presenter->CmdRewind(); },
         [this] { return Program().Cursor() == 7; },
         [this] {
             ASSERT_TRUE(AwaitRebuild());
             EXPECT_EQ(Program().Cursor(), 0);
         }},
        {"parts reset",
         [this] { presenter->ResetParts(); },
         [this] { return OffNames().size() == 1; },
         [this] {
             ASSERT_TRUE(AwaitRebuild());
             EXPECT_TRUE(OffNames().empty());
         }},
    };
    ASSERT_NO_FATAL_FAILURE(LoadSquaresReadyToCut());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.errors.clear();
        const std::string unticked = Parts()[1]->name;
        Untick(*Parts()[1]);
        presenter->RefreshDisplay();
        ASSERT_TRUE(AwaitRebuild());
        {
            auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
            Program().cursor = 7;
        }
        DrawingGate gate;
        presenter->HoldWorkSave([&gate] { gate.HoldHere(); });
        ASSERT_TRUE(presenter->SaveWork());
        presenter->HoldWorkSave(nullptr);
        ASSERT_TRUE(gate.AwaitEntered());
        bool unchangedWhileSaved = false;
        EXPECT_FALSE(gate.ActWaitsForTheOpening([&] {
            c.change();
            unchangedWhileSaved = c.unchanged();
        })) << "the change held the window until the save was done";
        EXPECT_TRUE(unchangedWhileSaved) << "the change did not wait for the save";
        ASSERT_TRUE(AwaitWorkSave());
        c.check();
        WorkRead saved;
        ASSERT_TRUE(MotionController::ReadWork((fs::path(scratch) / "work.zuwf").string(), saved));
        EXPECT_EQ(saved.program.Cursor(), 7);
        std::set<std::string> savedOff;
        for (PartTreeNode* part : saved.program.processed.SortedChildren())
            if (!part->IsEnabled())
                savedOff.insert(part->name);
        EXPECT_EQ(savedOff, std::set<std::string>{unticked});
        EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecWorkSaved)});
    }
}

// A press that waits its turn in the frames keeps its place among what the
// operator does after it: a load pressed after a save waiting behind a
// change is put in place after the save has written the program of its
// press, and a part unticked after a reset waiting behind a save stays
// unticked once the reset is done.
TEST_F(WorkRestore, APressWaitingItsTurnKeepsItsPlaceAmongWhatFollows) {
    ASSERT_NO_FATAL_FAILURE(LoadSquaresReadyToCut());
    std::string firstOff;
    std::string laterOff;
    struct Case {
        const char* name;
        std::function<void(DrawingGate&)> hold;  // what the press waits behind, held at the gate
        std::function<void()> act;               // the press and what follows it
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a load after a save",
         [this](DrawingGate& gate) { ASSERT_NO_FATAL_FAILURE(HoldAKerfChange(gate)); },
         [this] {
             EXPECT_TRUE(presenter->SaveWork());
             presenter->LoadProgram(Small(), 0);
         },
         [this] {
             EXPECT_EQ(PartsSaved(), 30u) << "the save wrote the program loaded after its press";
             WorkRead saved;
             ASSERT_TRUE(MotionController::ReadWork((fs::path(scratch) / "work.zuwf").string(), saved));
             EXPECT_EQ(saved.program.kerf, 1.0f) << "the save went ahead of the change";
             EXPECT_EQ(presenter->GetProgramFileName(), Small());
             EXPECT_EQ(Parts().size(), 3u);
         }},
        {"a part unticked after a reset",
         [&](DrawingGate& gate) {
             ASSERT_NO_FATAL_FAILURE(LoadSquaresReadyToCut());
             firstOff = Parts()[1]->name;
             laterOff = Parts()[2]->name;
             Untick(*Parts()[1]);
             presenter->RefreshDisplay();
             ASSERT_TRUE(AwaitRebuild());
             presenter->HoldWorkSave([&gate] { gate.HoldHere(); });
             ASSERT_TRUE(presenter->SaveWork());
             presenter->HoldWorkSave(nullptr);
             ASSERT_TRUE(gate.AwaitEntered());
         },
         [this] {
             presenter->ResetParts();
             Untick(*Parts()[2]);
             presenter->RefreshDisplay();
         },
         [&] {
             EXPECT_EQ(OffNames(), std::set<std::string>{laterOff}) << "the reset undid what followed it";
             WorkRead saved;
             ASSERT_TRUE(MotionController::ReadWork((fs::path(scratch) / "work.zuwf").string(), saved));
             std::set<std::string> savedOff;
             for (PartTreeNode* part : saved.program.processed.SortedChildren())
                 if (!part->IsEnabled())
                     savedOff.insert(part->name);
             EXPECT_EQ(savedOff.count(firstOff), 1u) << "the reset reached the file of the save before it";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.errors.clear();
        DrawingGate gate;
        ASSERT_NO_FATAL_FAILURE(c.hold(gate));
        EXPECT_FALSE(gate.ActWaitsForTheOpening(c.act)) << "the press held the window";
        ASSERT_TRUE(FramesWhile([this] {
            return presenter->IsWorkSaveRunning() || presenter->IsProgramLoadRunning() ||
                   presenter->IsProgramRebuildPending();
        }));
        EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecWorkSaved)});
        c.check();
    }
}

// A save or a restore that waited its turn, refused by the state when its
// turn comes (the machine jogs), says so as the menu says a refusal at once,
// and changes nothing.
TEST_F(WorkRestore, APressRefusedWhenItsTurnComesIsShownAsARefusalAtOnce) {
    ASSERT_NO_FATAL_FAILURE(SaveSquaresWithAPartUnticked());
    const fs::path savedProgram = Work() / "saved.nc";
    float kerf = 1.0f;
    struct Case {
        const char* name;
        std::function<bool()> press;
        std::function<bool()> waits;
        std::string said;
    };
    const Case cases[] = {
        {"a save of the work", [this] { return presenter->SaveWork(); },
         [this] { return presenter->IsWorkSaveRunning(); },
         GetErrorCodeText(ecWorkSaveError) + "\n" + Translate("saveRefusedRunning")},
        {"a save of the program", [&] { return presenter->SaveProgram(savedProgram.string()); },
         [this] { return presenter->IsProgramSaveRunning(); },
         GetErrorCodeText(ecSaveFile) + "\n" + Translate("saveRefusedRunning")},
        {"a restore", [this] { return presenter->LoadWork(); }, [this] { return presenter->IsWorkRestoreRunning(); },
         GetErrorCodeText(ecWorkNotRestored)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.errors.clear();
        DrawingGate gate;
        presenter->HoldRebuild([&gate] { gate.HoldHere(); });
        kerf += 0.25f;
        presenter->SetKerf(kerf);
        presenter->HoldRebuild(nullptr);
        ASSERT_TRUE(gate.AwaitEntered());
        bool asked = false;
        // No frame runs before the jog: the press's turn comes with the
        // machine jogging.
        EXPECT_FALSE(gate.ActWaitsForTheOpening([&] {
            asked = c.press();
            ASSERT_TRUE(presenter->Controller().Jog(1, JogDirection::Plus, 10));
        })) << "the press held the window";
        EXPECT_TRUE(asked) << "refused before its turn";
        ASSERT_TRUE(FramesWhile([&] { return c.waits() || presenter->IsProgramRebuildPending(); }));
        ASSERT_TRUE(presenter->Controller().JogOff(1));
        ASSERT_TRUE(Eventually([&] {
            presenter->Update();
            return presenter->GetMotionState() == static_cast<int32_t>(MotionStates::Idle);
        }));
        EXPECT_EQ(view.errors, std::vector<std::string>{c.said});
        EXPECT_FALSE(fs::exists(savedProgram));
        EXPECT_EQ(PartsSaved(), 30u);
        EXPECT_EQ(presenter->GetProgramFileName(), Small());
    }
}

// A save asked while a program loads is refused: written behind the load, the
// file would pair the new program with the name and origin of the old one.
// The work saved before stays.
TEST_F(WorkRestore, ASaveWhileAProgramLoadsIsRefusedAndKeepsTheSavedWork) {
    ASSERT_NO_FATAL_FAILURE(SaveSquaresWithAPartUnticked());
    DrawingGate gate;
    presenter->HoldDrawing([&gate] { gate.HoldHere(); });
    const fs::path other = Work() / "five.nc";
    std::ofstream(other) << Squares(5);
    presenter->LoadProgram(other.string(), 0);
    presenter->HoldDrawing(nullptr);
    ASSERT_TRUE(gate.AwaitEntered());
    EXPECT_FALSE(presenter->SaveWork());
    EXPECT_FALSE(presenter->IsWorkSaveRunning());
    // Said as it is: not the last save's reason, nor a machine that runs.
    EXPECT_EQ(presenter->SaveFailureText(), Translate("saveRefusedLoading"));
    EXPECT_FALSE(presenter->SaveProgram((Work() / "saved.nc").string()));
    EXPECT_EQ(presenter->SaveFailureText(), Translate("saveRefusedLoading"));
    gate.Open();
    ASSERT_TRUE(FramesWhile([this] { return presenter->IsProgramLoadRunning() || presenter->IsWorkSaveRunning(); }));
    ASSERT_EQ(Parts().size(), 5u);
    EXPECT_EQ(PartsSaved(), 30u);
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
}

// A restore that fails, when it reads the file or when it would put it in
// place, says so and leaves the program that was there as it was.
TEST_F(WorkRestore, AFailedRestoreSaysSoAndLeavesTheProgramAsItWas) {
    ASSERT_NO_FATAL_FAILURE(SaveSquaresWithAPartUnticked());
    const fs::path work = fs::path(scratch) / "work.zuwf";
    const std::string shown = ProgramText();
    const std::size_t contours = presenter->GetContours().size();
    struct Case {
        const char* name;
        std::function<void()> before;  // before the restore starts
        std::function<void()> held;    // while the read is held (a read that fails is not)
        std::function<void()> after;
        std::string why;  // the reason told after the text, if any
    };
    std::string bytes;
    const Case cases[] = {
        {"a damaged work file",
         [&] {
             std::ifstream in(work, std::ios::binary);
             bytes.assign(std::istreambuf_iterator<char>(in), {});
             std::string damaged = bytes;
             damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
             std::ofstream(work, std::ios::binary | std::ios::trunc) << damaged;
         },
         nullptr,
         [&] { std::ofstream(work, std::ios::binary | std::ios::trunc) << bytes; },
         "Work file damaged: its checksum does not match."},
        {"no work file", [&] { fs::rename(work, work.string() + ".away"); }, nullptr,
         [&] { fs::rename(work.string() + ".away", work); }, "Work file not found: work.zuwf"},
        {"the machine jogs when it would be put in place", [] {},
         [&] { ASSERT_TRUE(presenter->Controller().Jog(1, JogDirection::Plus, 10)); },
         [&] {
             ASSERT_TRUE(presenter->Controller().JogOff(1));
             ASSERT_TRUE(Eventually([&] {
                 presenter->Update();
                 return presenter->GetMotionState() == static_cast<int32_t>(MotionStates::Idle);
             }));
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.errors.clear();
        c.before();
        DrawingGate gate;
        if (c.held)
            presenter->HoldRestore([&gate] { gate.HoldHere(); });
        ASSERT_TRUE(presenter->LoadWork());
        presenter->HoldRestore(nullptr);
        if (c.held) {
            ASSERT_TRUE(gate.AwaitEntered());
            c.held();
            gate.Open();
        }
        ASSERT_TRUE(AwaitRestore());
        c.after();
        const std::string said = GetErrorCodeText(ecWorkNotRestored) + (c.why.empty() ? "" : "\n" + c.why);
        EXPECT_EQ(view.errors, std::vector<std::string>{said});
        EXPECT_EQ(presenter->GetProgramFileName(), Small());
        EXPECT_EQ(ProgramText(), shown);
        EXPECT_EQ(presenter->GetContours().size(), contours);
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
        {"{needed}", std::to_string((ProgramPeakBytes(lines) + kMiB - 1) / kMiB)},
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
