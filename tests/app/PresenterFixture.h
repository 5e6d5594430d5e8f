#pragma once
// Headless presenter tests: a view that records what the presenter tells it,
// a presenter whose not-yet-exercised operations only record their calls, a
// private copy of the default database, and a board simulator on a loopback
// address of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/presenter/ZuCncPresenter.h"
#include "app/presenter/ZuRirovoContract.h"
#include "app/presenter/ZuRirovoPresenter.h"
#include "boardsim/BoardSimulator.h"
#include "motion/ControllerFixture.h"
#include "params/CncDb.h"
#include "params/MachineParameters.h"
#include "params/TempDatabase.h"
#include "support/MotionControllerTestAccess.h"

namespace presenter_test {

// Everything the presenter asked of its view, in order. A plasma view, so
// the plasma presenter can be bound to it too.
class RecordingView : public ZuRirovoContract::View {
public:
    void ZoomExtents(const Box3& bounds) override { zooms.push_back(bounds); }
    void SetErrortMessage(const std::string& text) override { errors.push_back(text); }
    void OnAxisHomed(int32_t axis) override { homedAxes.push_back(axis); }
    void OnHomingDone() override { ++homingDone; }
    float PixelSize() override { return 1.0f; }

    std::vector<Box3> zooms;
    std::vector<std::string> errors;
    std::vector<int32_t> homedAxes;
    int homingDone = 0;
};

// The core presenter as it is, with its lamp changes recorded and the panel
// start allowed or not as a test says.
class RecordingPresenter : public ZuCncPresenter {
public:
    using ZuCncPresenter::ZuCncPresenter;

    bool CanStartFromInput() override { return mayStart; }

    void SetStatusLight(StatusLight light) override {
        Record("SetStatusLight " + std::to_string(light));
        ZuCncPresenter::SetStatusLight(light);
    }

    void Record(const std::string& call) { calls.push_back(call); }

    bool mayStart = true;
    std::vector<std::string> calls;
};

// The core presenter with the operations the panel inputs reach recorded as
// text ("CmdJog 1 0 0"), so tests see which command an input produced.
class PanelPresenter : public RecordingPresenter {
public:
    using RecordingPresenter::RecordingPresenter;

    void CmdCycleStart(const Position* start) override { Record(start ? "CmdCycleStart at" : "CmdCycleStart"); }
    void CmdStop() override { Record("CmdStop"); }
    void CmdStartIHS() override { Record("CmdStartIHS"); }
    void CmdGoToOrigin() override { Record("CmdGoToOrigin"); }
    void CmdReference(const std::vector<int32_t>& axes) override {
        std::string text = "CmdReference";
        for (int32_t a : axes)
            text += " " + std::to_string(a);
        Record(text);
    }
    bool CmdJog(int32_t axis, JogDirection direction, bool fast) override {
        Record("CmdJog " + std::to_string(axis) + (direction == JogDirection::Plus ? " 1 " : " 0 ") +
               std::to_string(fast));
        return true;
    }
    bool CmdJogOff(int32_t axis) override {
        Record("CmdJogOff " + std::to_string(axis));
        return true;
    }
    bool CmdProgramJogOn(bool reverse) override {
        Record("CmdProgramJogOn " + std::to_string(reverse));
        return true;
    }
    bool CmdProgramJogOff() override {
        Record("CmdProgramJogOff");
        return true;
    }

};

// A nest of count 10 x 10 mm squares 12 mm apart, perRow to a row, six lines
// each.
inline std::string SquareNest(int count, int perRow) {
    std::string text = "G21 G90\n";
    for (int i = 0; i < count; ++i) {
        const std::string x = std::to_string((i % perRow) * 12);
        const std::string x1 = std::to_string((i % perRow) * 12 + 10);
        const std::string y = std::to_string((i / perRow) * 12);
        const std::string y1 = std::to_string((i / perRow) * 12 + 10);
        text += "G00 X" + x + " Y" + y + "\nM3\nG01 X" + x + " Y" + y1 + "\nG01 X" + x1 + " Y" + y1 + "\nG01 X" + x1 +
                " Y" + y + "\nG01 X" + x + " Y" + y + "\nM5\n";
    }
    return text + "M30\n";
}

// A drawing of n concentric circles of radius 1 .. n mm around (0, 0): each
// encloses all the smaller ones, the slowest case for ordering parts.
inline std::string ConcentricCircles(int n) {
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    for (int r = 1; r <= n; ++r)
        text += "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n" + std::to_string(r) + "\n";
    return text + "0\nENDSEC\n0\nEOF\n";
}

// A presenter on a fresh copy of the default database, its controller aimed
// at a simulated board; it stays unconnected until a test connects it.
template <class PresenterType>
class PresenterTestOf : public controller_test::ControllerTest {
protected:
    void SetUp() override {
        controller_test::ControllerTest::SetUp();
        controller.reset();  // the presenter brings its own controller
        savedDatabaseName = DatabaseFileName;
        DatabaseFileName = db.Path();
        ControllerTiming timing = Timing();
        timing.onTurn = [this] { turns.fetch_add(1); };
        presenter = std::make_unique<PresenterType>(*params, timing);
        presenter->SetView(&view);
        // The controller's thread writes its status parameters when it starts;
        // tests set them after that.
        PollTurns();
    }
    void TearDown() override {
        presenter.reset();
        DatabaseFileName = savedDatabaseName;
        controller_test::ControllerTest::TearDown();
    }

    // The controller's periods and the link's attempts: a fixture whose link
    // loses datagrams makes more attempts, or a loaded machine's late answer
    // now and then loses the board.
    virtual ControllerTiming Timing() const { return controller_test::FastTiming(); }

    // Loads a program as the operator does: the load runs off this thread and
    // frames go on until it is handed over. False when it never ends.
    bool LoadAndAwait(const std::string& path, int32_t loaderFlag = 0) {
        presenter->LoadProgram(path, loaderFlag);
        return AwaitLoad();
    }
    bool AwaitLoad() {
        return FramesWhile([this] { return presenter->IsProgramLoadRunning(); });
    }
    // The same for the changes of the program asked for (parts ticked, a
    // kerf), which are made beside the window too, and a load meanwhile.
    bool AwaitRebuild() {
        return FramesWhile([this] { return presenter->IsProgramRebuildPending() || presenter->IsProgramLoadRunning(); });
    }
    // The reset, connect, homing or go-to-origin asked is done by the poll
    // and followed up by a frame.
    bool AwaitBoardCommands() {
        return FramesWhile([this] { return presenter->IsBoardCommandPending(); });
    }
    // Draws frames while busy holds; false if it still does after a minute.
    bool FramesWhile(const std::function<bool()>& busy) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (busy()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            presenter->Update();
        }
        return true;
    }
    // Draws frames, as the GUI would, until the running DXF import and the
    // load of its program have been handed over; false if still running after
    // a minute.
    bool AwaitImport() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (presenter->IsDxfImportRunning() || presenter->IsProgramLoadRunning()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            presenter->Update();
        }
        return true;
    }

    TempDatabase db;
    std::string savedDatabaseName;
    RecordingView view;
    std::unique_ptr<PresenterType> presenter;
};

using PresenterTest = PresenterTestOf<PanelPresenter>;
using CommandTest = PresenterTestOf<RecordingPresenter>;
using RirovoTest = PresenterTestOf<ZuRirovoPresenter>;

// The plasma presenter started, connected to the simulator and its servos on,
// its link making eight attempts per request: at a fifth of the datagrams
// lost, three would lose the board now and then; eight keep it (one exchange
// in 3,000 fails).
class LossyLinkTest : public RirovoTest {
protected:
    void SetUp() override {
        RirovoTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ControllerTiming timing = controller_test::FastTiming();
        timing.link.link.retryCount = 8;
        timing.onTurn = [this] { turns.fetch_add(1); };
        presenter.reset();
        presenter = MakePresenter(timing);
        presenter->SetView(&view);
        presenter->SetRirovoView(&view);
        presenter->Start();
        params->DeviceName.Set(address);
        presenter->CmdReset();
        ASSERT_TRUE(AwaitBoardCommands());
        ASSERT_TRUE(presenter->IsConnected()) << (view.errors.empty() ? "" : view.errors.front());
        presenter->SetServoOn(true);
        ASSERT_TRUE(Eventually([&] { return presenter->GetServoOn(); }));
    }
    // The plasma presenter, or one a test derives from it.
    virtual std::unique_ptr<ZuRirovoPresenter> MakePresenter(const ControllerTiming& timing) {
        return std::make_unique<ZuRirovoPresenter>(*params, timing);
    }
};

}  // namespace presenter_test
