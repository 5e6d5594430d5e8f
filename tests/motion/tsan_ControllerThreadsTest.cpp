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
            (void)controller->Ask(asks::Unfollowed{
                asks::SwitchOutput{OutputPin(static_cast<uint16_t>(1 + round % 3), true), round % 2 == 0, false}});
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

// Programs made beside the poll and put in place by it (loads and closes)
// while it does settings uploads that plan the estimate, jogs, rewinds,
// stops and resets, and a reader reads the program the snapshot published
// as the window does (its parts and their flags, the estimate, the kerf
// result, the pick index): each is put in place whole, the one replaced
// given back, or it is refused and nothing changes.
TEST_F(ControllerTest, ProgramsArePutInPlaceByThePollWhileTheWindowReadsThem) {
    ConnectToIdle();
    GcInterpreter interpreter;
    GcDOM document;
    ASSERT_EQ(interpreter.LoadText(ManySquares(20), document), kGcProgramEnd);
    auto reader = std::make_unique<QueryReader>(*controller);
    std::atomic<bool> stopReading{false};
    std::atomic<long> partsRead{0};
    std::thread window([&] {
        while (!stopReading.load()) {
            const std::shared_ptr<CncProgram> program = controller->LoadedProgram();
            program->processed.Visit([&](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
                if (phase == PartTreeNode::VisitPhase::BeforeChildren && node.partEnabled.load())
                    partsRead.fetch_add(1);
            });
            (void)program->EstimatedTime();
            (void)program->LastKerfResult().warnings.size();
            Point foot;
            (void)controller->Snapshot().cutPath->PickNearestPoint(Point(5, 5), foot, 3.0f);
        }
    });
    int adopted = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        (void)controller->Ask(asks::UpdateParameters{.values = {}, .replan = true});
        (void)controller->Ask(asks::Jog{0, JogDirection::Plus, 20});
        (void)controller->Ask(asks::JogOff{0});
        auto swap = std::make_shared<ProgramSwap>();
        const bool close = round % 4 == 3;
        swap->kind = close ? ProgramSwap::Kind::Close : ProgramSwap::Kind::Load;
        swap->program = std::make_shared<CncProgram>();
        if (close)
            (void)swap->program->Clear();
        else
            ASSERT_TRUE(swap->program->SetDocument(document));
        const std::shared_ptr<CncProgram> made = swap->program;
        const std::shared_ptr<CncProgram> before = controller->LoadedProgram();
        const uint32_t ticket = controller->Ask(asks::TakeProgram{swap});
        (void)controller->Ask(asks::RewindProgram{});
        const uint32_t stop = controller->AskStop();
        std::optional<MotionController::AskRecord> record;
        ASSERT_TRUE(Eventually([&] { return (record = controller->TakeAskOutcome(ticket)).has_value(); }));
        if (swap->adopted) {
            ++adopted;
            EXPECT_EQ(record->outcome, MotionController::AskOutcome::Done);
            EXPECT_EQ(swap->program, before) << "the program replaced did not come back";
            EXPECT_EQ(controller->LoadedProgram(), made);
        } else {
            EXPECT_EQ(swap->program, made);
            EXPECT_EQ(controller->LoadedProgram(), before) << "a refused program changed the one in place";
        }
        if (stop != 0) {
            ASSERT_TRUE(Eventually([&] { return controller->TakeAskOutcome(stop).has_value(); }));
        }
        if (round % 7 == 6)
            (void)controller->Ask(asks::Reset{});
    }
    EXPECT_GT(adopted, 0);
    ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
    stopReading = true;
    window.join();
    EXPECT_GT(partsRead.load(), 0);
    reader.reset();  // the view goes first, as at exit
    controller.reset();
}

}  // namespace
}  // namespace controller_test
