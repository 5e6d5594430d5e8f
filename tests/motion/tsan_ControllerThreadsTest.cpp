// The controller under ThreadSanitizer: the GUI thread's operations, the
// poll thread, the send thread and a reader of the queries all at once.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "ControllerFixture.h"
#include "ManySquares.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "motion/MotionController.h"
#include "motion/ZuInterface.h"

namespace controller_test {
namespace {

// Reads what a view reads every frame, until told to stop.
class QueryReader {
public:
    explicit QueryReader(MotionController& controller)
        : thread_([this, &controller] {
              while (!stop_.load()) {
                  (void)controller.IsConnected();
                  (void)controller.IsIdle();
                  (void)controller.CurrentPosition();
                  (void)controller.ToolPosition();
                  (void)controller.ArcWait();
                  (void)controller.IdleEventCount();
                  (void)controller.CurrentStateId();
                  reads_.fetch_add(1);
              }
          }) {}
    ~QueryReader() {
        stop_ = true;
        thread_.join();
    }
    int Reads() const { return reads_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> reads_{0};
    std::thread thread_;
};

TEST_F(SilentBoardTest, OperationsPollAndQueriesRunTogether) {
    std::atomic<int> lineCalls{0};
    controller->AddLineListener([&lineCalls](int32_t) { lineCalls.fetch_add(1); });
    ConnectToIdle();
    QueryReader reader(*controller);

    for (int round = 0; round < 30; ++round) {
        (void)controller->Jog(round % 2, round % 3 == 0 ? JogDirection::Plus : JogDirection::Minus, 20);
        (void)controller->JogOff(round % 2);
        float value = static_cast<float>(round);
        (void)controller->SetParameter(1007, &value);
        size_t size = sizeof value;
        (void)controller->GetParameter(3, &value, &size);
        if (round % 10 == 5)
            (void)controller->Home({0, 1});
        if (round % 10 == 7)
            (void)controller->Stop();
        (void)controller->SetOutputs(0);
        (void)controller->SetFeedOverride(80);
        if (ZuInterface* link = controller->Link()) {
            (void)link->MoveTo(round * 10 + 1, Position{static_cast<float>(round % 4), 0, 0, 0, 0, 0}, 6000,
                               true, true);
        }
        if (round % 10 == 9)
            (void)controller->Reset();
    }
    // The board goes away and comes back.
    simulator->SetLinkLost(true);
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Disconnected; }));
    simulator->SetLinkLost(false);
    ASSERT_TRUE(controller->Connect());
    EXPECT_EQ(State(), MotionStates::Idle);
    EXPECT_GT(reader.Reads(), 0);
}

TEST_F(ControllerTest, DestroyedWhileThePollAndTheSendThreadWork) {
    ConnectToIdle();
    QueryReader* reader = new QueryReader(*controller);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(
            controller->Link()->MoveTo(-1, Position{static_cast<float>(i), 0, 0, 0, 0, 0}, 3000, true, true));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    delete reader;  // the view goes first, as at exit
    controller.reset();
}

// Commands sent again over a lossy link, each resend of a queued move or a
// jog start checked first, while the poll reads and reconfigures a board
// that another thread switches off and on.
TEST_F(ControllerTest, CheckedResendsRunBesideThePollAndRestarts) {
    ConnectToIdle();
    boardsim::NetworkFaults faults;
    faults.loss = 0.3;
    simulator->SetNetworkFaults(faults);
    std::atomic<bool> done{false};
    std::thread restarts([&] {
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            simulator->PowerCycle();
        }
    });
    {
        QueryReader reader(*controller);
        for (int round = 0; round < 10; ++round) {
            (void)controller->Link()->MoveTo(-1, Position{static_cast<float>(round), 0, 0, 0, 0, 0}, 3000, true, true);
            (void)controller->Jog(0, JogDirection::Plus, 20);
            (void)controller->JogOff(0);
        }
        EXPECT_TRUE(Eventually([&] { return reader.Reads() > 0; }));
    }
    done = true;
    restarts.join();
    simulator->SetNetworkFaults({});
    controller.reset();
}

// The window's jog asks made while the poll does the earlier ones, a stop
// among them, and the controller gone with some still queued.
TEST_F(ControllerTest, JogAsksRunBesideThePollAndEndWithTheController) {
    ConnectToIdle();
    const float pad[6] = {0.3f, 0.3f, 0, 0, 0, 0};
    const float padOff[6] = {};
    {
        QueryReader reader(*controller);
        for (int round = 0; round < 40; ++round) {
            (void)controller->Ask(
                asks::Jog{round % 2, round % 3 == 0 ? JogDirection::Plus : JogDirection::Minus, 20});
            (void)controller->Ask(asks::JogOff{round % 2});
            (void)controller->Ask(
                asks::JogAxes{3, round % 2 == 0 ? std::to_array(pad) : std::to_array(padOff)});
            if (round % 10 == 3)
                (void)controller->Stop();
            (void)controller->PendingAsks();
        }
        // The asks return at once: the reader may not have had its turn yet.
        EXPECT_TRUE(Eventually([&] { return reader.Reads() > 0; }));
    }
    (void)controller->Ask(asks::Jog{0, JogDirection::Plus, 20});
    controller.reset();
}

// Runs queued a piece at a time by the poll while the window stops and
// starts them and a stop request comes from another thread, and the
// controller gone with a run still being queued.
TEST_F(ControllerTest, RunsQueuedByThePollBesideStopsStartsAndTheControllersEnd) {
    ConnectToIdle();
    params->TableSize.Set(Point{5000.0f, 5000.0f});
    params->ProgramOffset.Set(Position(100, 100, 0, 0, 0, 0));
    ASSERT_TRUE(controller->SetPosition(Position(100, 100, 0, 0, 0, 0)));
    simulator->SetTimeScale(0);  // the commands pile up on the board
    {
        GcInterpreter interpreter;
        GcDOM document;
        ASSERT_EQ(interpreter.LoadText(ManySquares(600), document), kGcProgramEnd);
        auto hold = controller->Lock();
        ASSERT_TRUE(controller->Program().SetDocument(document));
    }
    auto reader = std::make_unique<QueryReader>(*controller);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
        ASSERT_TRUE(controller->Execute());
        ASSERT_TRUE(Eventually([&] { return simulator->Snapshot().queued > 0; }));
        (void)controller->Stop();
    }
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    ASSERT_TRUE(controller->Execute());
    std::thread request([this] { controller->RefuseStarts(); });
    (void)controller->Execute();
    request.join();
    reader.reset();  // the view goes first, as at exit
    controller.reset();
}

// The window's stop, torch and lamp asks made while the poll does the
// earlier ones and records stop points, and the controller gone with some
// still queued.
TEST_F(ControllerTest, StopTorchAndLampAsksRunBesideThePollAndEndWithTheController) {
    ConnectToIdle();
    controller->SetStopPointSnap(2.0f);
    {
        QueryReader reader(*controller);
        for (int round = 0; round < 40; ++round) {
            (void)controller->Ask(asks::Jog{round % 2, JogDirection::Plus, 20});
            (void)controller->Ask(asks::StatusLamp{OutputPin(static_cast<uint16_t>(1 + round % 3), true),
                                                   round % 2 == 0, false});
            const uint32_t torch = controller->Ask(asks::SetTorch{round % 4 == 1});
            if (round % 5 == 2)
                (void)controller->AskStop();
            (void)controller->TakeAskOutcome(torch);
            (void)controller->TakeBoardEvents();
            (void)controller->PendingAsks();
        }
        EXPECT_TRUE(Eventually([&] { return reader.Reads() > 0; }));
    }
    (void)controller->Ask(asks::SetTorch{true});
    (void)controller->AskStop();
    controller.reset();
}

// The program lent to the window and changed there (a load put in place, a
// rewind, a close) while the poll does settings uploads that plan the
// program's estimate, jogs, stops and resets: the poll touches the program
// only while it is not lent, and the window only while it is. A stop asked
// while the program is lent is done at once; a jog waits for its return.
TEST_F(ControllerTest, TheProgramLentToTheWindowIsChangedBesideThePoll) {
    ConnectToIdle();
    GcInterpreter interpreter;
    GcDOM document;
    ASSERT_EQ(interpreter.LoadText(ManySquares(20), document), kGcProgramEnd);
    auto reader = std::make_unique<QueryReader>(*controller);
    int lent = 0;
    for (int round = 0; round < 24; ++round) {
        (void)controller->Ask(asks::UpdateParameters{.values = {}, .replan = true});
        (void)controller->Ask(asks::Jog{0, JogDirection::Plus, 20});
        (void)controller->Ask(asks::JogOff{0});
        const uint32_t lend = controller->AskLendProgram();
        std::optional<MotionController::AskRecord> record;
        ASSERT_TRUE(Eventually([&] { return (record = controller->TakeAskOutcome(lend)).has_value(); }));
        if (record->outcome != MotionController::AskOutcome::Done)
            continue;
        ++lent;
        ASSERT_TRUE(controller->ProgramLent());
        // Asked while lent: a second lend and the origin wait, the stop is
        // done at once.
        const uint32_t again = controller->AskLendProgram();
        const uint32_t origin =
            controller->Ask(asks::SetProgramOffset{Position(static_cast<float>(round), 0, 0, 0, 0, 0), 1});
        const uint32_t stop = controller->AskStop();
        (void)controller->Ask(asks::UpdateParameters{.values = {}, .replan = true});
        MotionController::ProgramRead read;
        ASSERT_TRUE(read.program.SetDocument(document));
        read.loaded = true;
        (void)controller->InstallProgram(read);
        (void)controller->Ask(asks::RewindProgram{});
        if (round % 4 == 3) {
            CncProgram closed;
            (void)controller->CloseLentProgram(closed);
        }
        if (stop != 0) {
            ASSERT_TRUE(Eventually([&] { return controller->TakeAskOutcome(stop).has_value(); }))
                << "a stop waited for the program";
        }
        EXPECT_FALSE(controller->TakeAskOutcome(origin).has_value()) << "an origin was set while the program was lent";
        EXPECT_FALSE(controller->TakeAskOutcome(again).has_value()) << "the program was lent twice";
        controller->ReturnProgram();
        std::optional<MotionController::AskRecord> second;
        ASSERT_TRUE(Eventually([&] { return (second = controller->TakeAskOutcome(again)).has_value(); }));
        if (second->outcome == MotionController::AskOutcome::Done)
            controller->ReturnProgram();
        if (origin != 0) {
            ASSERT_TRUE(Eventually([&] { return controller->TakeAskOutcome(origin).has_value(); }))
                << "the origin was not set once the program was back";
        }
        if (round % 7 == 6)
            (void)controller->Ask(asks::Reset{});
    }
    EXPECT_GT(lent, 0);
    ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
    reader.reset();  // the view goes first, as at exit
    controller.reset();
}

}  // namespace
}  // namespace controller_test
