// The start of a large program against the simulated board: the poll goes
// on turning while the run is queued, the send queue never holds more than
// a bounded piece of it, and a stop, a stop request or a lost link during
// the queueing ends it with nothing more sent. The whole run was once queued
// at the press, under the controller's lock: the poll stood still for
// seconds and a stop waited until every command was queued.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ControllerFixture.h"
#include "ManySquares.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "parts/PartTree.h"

namespace controller_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kParts = 12000;
constexpr Position kOrigin(100, 100, 0, 0, 0, 0);
// What the send queue may hold beyond its depth: the commands of the
// segment that filled it (a torch-on sequence is the longest).
constexpr size_t kQueueSlack = 32;
constexpr size_t kBoardQueue = boardsim::BoardMachine::kMotionQueueCapacity;
// The longest the poll may stand still while the run is queued: far above a
// turn on a loaded machine, which may wait out time-outs on a board slow to
// answer (three of 150 ms for each exchange), so that only a start that holds
// the lock for what grows with the program, as one queueing the whole run at
// the press did, exceeds it.
constexpr double kPollPauseBoundS = 5.0;

class LargeStartTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Vavere));
        params->TouchSensorEnabled.Set(false);
        params->SafeZ.Set(10.0f);
        ConnectToIdle();
        OriginInsideTheTable(kOrigin);
        params->TableSize.Set(Point{4000.0f, 4000.0f});
        // The board takes every command and runs none: the run's commands
        // pile up on it as fast as they are sent.
        simulator->SetTimeScale(0);
        GcInterpreter interpreter;
        GcDOM document;
        ASSERT_EQ(interpreter.LoadText(ManySquares(kParts), document), kGcProgramEnd);
        auto hold = controller->Lock();
        ASSERT_TRUE(controller->Program().SetDocument(document));
    }
    // The board has taken a torch-off of every part.
    size_t TorchOffsTaken() {
        size_t n = 0;
        for (const BoardRecord& r : OfCode(Records(), CommandCode::Spindle))
            n += PayloadAt<uint8_t>(r, 9) == 0 ? 1 : 0;
        return n;
    }
    // Moves and torch-ons the board took after its last Stop.
    size_t MotionAfterTheLastStop() { return MotionAfterLastStop(Records()); }
};

TEST_F(LargeStartTest, ThePollTurnsAndTheQueueStaysBoundedWhileTheRunIsQueued) {
    const auto pressed = Clock::now();
    std::thread press([&] { EXPECT_TRUE(controller->Execute()); });
    // Until the board's own queue is full and a second after: the poll's
    // turns, the longest pause between two, and the most the send queue held.
    int lastTurns = turns.load();
    auto lastTurn = Clock::now();
    double longestPauseS = 0;
    size_t mostQueued = 0;
    std::optional<Clock::time_point> full;
    const auto until = Clock::now() + std::chrono::minutes(3);
    while ((!full || Clock::now() < *full + std::chrono::seconds(1)) && Clock::now() < until) {
        if (ZuInterface* link = controller->Link())
            mostQueued = std::max(mostQueued, link->QueueSize());
        const auto now = Clock::now();
        if (turns.load() != lastTurns) {
            lastTurns = turns.load();
            lastTurn = now;
        }
        longestPauseS = std::max(longestPauseS, std::chrono::duration<double>(now - lastTurn).count());
        if (!full && simulator->Snapshot().queued >= kBoardQueue)
            full = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    press.join();
    std::printf("the board full after %.1f s; the poll paused %.2f s at most; the send queue held %zu at most\n",
                std::chrono::duration<double>(full.value_or(until) - pressed).count(), longestPauseS, mostQueued);
    ASSERT_TRUE(full.has_value()) << "the board was never sent the run";
    EXPECT_LT(longestPauseS, kPollPauseBoundS);
    EXPECT_LE(mostQueued, MotionController::kRunQueueDepth + kQueueSlack);
    EXPECT_EQ(State(), MotionStates::Execute);
    ASSERT_TRUE(controller->Stop());
}

// Each ends the run as the board takes its first commands.
struct Ending {
    const char* name;
    std::function<void(MotionController&, BoardSimulator&)> act;
    MotionStates after;  // the controller's state once it has taken effect
};

// The board answers all through the start until the test cuts the link: the
// fixture's patient timing never takes a loaded machine's late answer for a
// lost board, which would end the run before the ending under test.
TEST_F(LargeStartTest, AStopARequestToStopOrALostLinkDuringTheQueueingEndsTheRun) {
    const Ending endings[] = {
        {"stop", [](MotionController& c, BoardSimulator&) { EXPECT_TRUE(c.Stop()); }, MotionStates::Idle},
        {"lost link", [](MotionController&, BoardSimulator& s) { s.SetLinkLost(true); }, MotionStates::Disconnected},
        // Last: no start is made after it.
        {"stop request", [](MotionController& c, BoardSimulator&) { c.RefuseStarts(); }, MotionStates::Idle},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(State(), MotionStates::Idle);
        std::thread press([&] { (void)controller->Execute(); });
        const bool queueing = Eventually([&] { return simulator->Snapshot().queued > 0; });
        // A press that queued nothing is waited for before the test stops:
        // a thread left joinable would end the whole test program.
        if (!queueing)
            press.join();
        ASSERT_TRUE(queueing);
        const auto asked = Clock::now();
        e.act(*controller, *simulator);
        // The bound is on a run that goes on; how soon it ended is printed,
        // not bounded: a loaded machine stretches every poll turn, and the
        // poll notices a silent board only after all its attempts' time-outs.
        const bool ended = Eventually([&] { return State() == e.after; }, 60000);
        const double tookS = std::chrono::duration<double>(Clock::now() - asked).count();
        press.join();
        ASSERT_TRUE(ended) << "the run went on";
        std::printf("the %s ended the run %.2f s after it came\n", e.name, tookS);
        simulator->SetLinkLost(false);
        if (e.after == MotionStates::Disconnected) {
            // The board answers again: the poll stops it, and what was left of
            // the run never reaches it.
            ASSERT_TRUE(Eventually([&] { return controller->LinkReturns() > 0; }));
            ASSERT_TRUE(controller->Reset());
            ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
        }
        PollTurns(5);
        EXPECT_TRUE(controller->Link()->IsQueueEmpty());
        EXPECT_EQ(MotionAfterTheLastStop(), 0u);
        EXPECT_LT(TorchOffsTaken(), static_cast<size_t>(kParts));
        const boardsim::BoardSnapshot board = simulator->Snapshot();
        EXPECT_TRUE(board.idle);
        EXPECT_FALSE(board.torchOn);
        EXPECT_EQ(board.queued, 0u);
    }
}

// A move, an arc or a torch lit: what a run sends.
bool IsMotionCommand(const BoardRecord& r) {
    return r.code == CommandCode::MoveTo || r.code == CommandCode::ArcTo ||
           (r.code == CommandCode::Spindle && PayloadAt<uint8_t>(r, 9) != 0);
}

// What happens while a start is prepared beside the window, and whether
// the start may go on after it.
struct Meanwhile {
    const char* name;
    std::function<void(MotionController&, BoardSimulator&, MachineParameters&)> act;
    bool givenUp;  // false: refused by its own check
};

// A start from the program's beginning, or from a point on the cut of the
// hundred-and-first square.
struct StartKind {
    const char* name;
    std::optional<Point> from;
};
const StartKind kStartKinds[] = {{"FromTheBeginning", std::nullopt}, {"FromAPoint", Point{1002.5f, 0.0f}}};

// The board answers until a case cuts the link: with the patient timing, a
// late answer on a loaded machine is never taken for a lost board, which
// would give the start up or refuse the next one.
class LargeStartOfEachKind : public LargeStartTest, public testing::WithParamInterface<StartKind> {};

TEST_P(LargeStartOfEachKind, AStartGivenUpOrRefusedWhileItIsPreparedSendsNothing) {
    const Meanwhile cases[] = {
        {"stop asked", [](MotionController& c, BoardSimulator&, MachineParameters&) { EXPECT_TRUE(c.AskStop()); },
         true},
        {"stop", [](MotionController& c, BoardSimulator&, MachineParameters&) { EXPECT_TRUE(c.Stop()); }, true},
        {"program changed", [](MotionController& c, BoardSimulator&, MachineParameters&) { c.GiveUpStart(); },
         true},
        {"lost link",
         [](MotionController& c, BoardSimulator& s, MachineParameters&) {
             s.SetLinkLost(true);
             EXPECT_TRUE(Eventually([&] { return c.CurrentStateId() == MotionStates::Disconnected; }, 60000));
         },
         true},
        // The path leaves the table: refused before anything is sent.
        {"beyond the table",
         [](MotionController&, BoardSimulator&, MachineParameters& p) { p.TableSize.Set(Point{300.0f, 300.0f}); },
         false},
        // Last: no start is made after it.
        {"stop request", [](MotionController& c, BoardSimulator&, MachineParameters&) { c.RefuseStarts(); }, true},
    };
    for (const Meanwhile& m : cases) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(State(), MotionStates::Idle);
        const size_t before = Records().size();
        MotionController::PreparedStart start;
        start.from = GetParam().from;
        ASSERT_TRUE(controller->BeginStart(start));
        const std::atomic<bool> notCancelled{false};
        controller->PrepareStart(start, notCancelled);
        m.act(*controller, *simulator, *params);
        EXPECT_FALSE(controller->FinishStart(start));
        EXPECT_EQ(start.givenUp, m.givenUp);
        EXPECT_NE(State(), MotionStates::Execute);
        PollTurns(3);
        for (const BoardRecord& r : RecordsSince(before))
            EXPECT_FALSE(IsMotionCommand(r)) << "command " << static_cast<int>(r.code) << " was sent";
        const boardsim::BoardSnapshot board = simulator->Snapshot();
        EXPECT_TRUE(board.idle);
        EXPECT_FALSE(board.torchOn);
        EXPECT_EQ(board.queued, 0u);
        simulator->SetLinkLost(false);
        params->TableSize.Set(Point{4000.0f, 4000.0f});
        (void)controller->TakeMoveRefusal();
        if (State() == MotionStates::Disconnected) {
            ASSERT_TRUE(Eventually([&] { return controller->LinkReturns() > 0; }));
            ASSERT_TRUE(controller->Reset());
            ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
        }
    }
}

// A cancel at any moment of a start's preparation (the program leaving)
// ends it whatever step it is in, with nothing made; the start is then given
// up and the board sent nothing. The moments are fractions of the time a
// whole preparation takes here. The steps once ran to their end whatever the
// flag, and a cancelled preparation was made again in place and run. How
// soon it ends is printed, not bounded: most of it is the half-made path
// freed, which a loaded machine stretches as much as the steps themselves.
TEST_P(LargeStartOfEachKind, ACancelAtAnyMomentOfThePreparationEndsItAtOnce) {
    double wholeS = 0;
    {
        MotionController::PreparedStart start;
        start.from = GetParam().from;
        ASSERT_TRUE(controller->BeginStart(start));
        const std::atomic<bool> notCancelled{false};
        const auto began = Clock::now();
        controller->PrepareStart(start, notCancelled);
        wholeS = std::chrono::duration<double>(Clock::now() - began).count();
        ASSERT_TRUE(start.prepared);
        ASSERT_FALSE(start.cancelled);
    }
    std::printf("a whole preparation took %.3f s\n", wholeS);
    for (const double fraction : {0.0, 0.1, 0.3, 0.5, 0.7, 0.9}) {
        SCOPED_TRACE(fraction);
        const size_t before = Records().size();
        MotionController::PreparedStart start;
        start.from = GetParam().from;
        ASSERT_TRUE(controller->BeginStart(start));
        std::atomic<bool> cancel{false};
        Clock::time_point cancelled;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(fraction * wholeS));
            cancelled = Clock::now();
            cancel.store(true);
        });
        controller->PrepareStart(start, cancel);
        const auto returned = Clock::now();
        canceller.join();
        if (!start.cancelled) {
            // A busy machine ran the whole of it before the cancel came.
            std::printf("prepared before the cancel at %.1f\n", fraction);
            continue;
        }
        const double tookS = std::chrono::duration<double>(returned - cancelled).count();
        std::printf("a cancel at %.1f of the way ended it %.3f s later\n", fraction, tookS);
        EXPECT_FALSE(start.prepared);
        EXPECT_TRUE(start.cutPath.empty());
        EXPECT_TRUE(start.run.empty());
        EXPECT_FALSE(controller->FinishStart(start));
        EXPECT_TRUE(start.givenUp);
        EXPECT_NE(State(), MotionStates::Execute);
        PollTurns(3);
        for (const BoardRecord& r : RecordsSince(before))
            EXPECT_FALSE(IsMotionCommand(r)) << "command " << static_cast<int>(r.code) << " was sent";
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, LargeStartOfEachKind, testing::ValuesIn(kStartKinds),
                         [](const testing::TestParamInfo<StartKind>& info) { return std::string(info.param.name); });

// A start from a point prepared beside the window sends the board what the
// same start made in place sends (the program's path made anew, the
// nearest cut left searched, the rest copied), and leaves the program's
// cursor where that one leaves it. In place: a part's flag set since the
// start began makes the prepared path stale.
TEST_F(LargeStartTest, AStartFromAPointPreparedApartSendsWhatOneMadeInPlaceSends) {
    const std::vector<int> ids = [&] {
        auto hold = controller->Lock();
        // As the window loads a program: its parts in cut order, each
        // contour turned the way it is cut.
        controller->Program().Reorder(false);
        std::vector<int> all;
        for (PartTreeNode* node : controller->Program().processed.AllNodes())
            all.push_back(node->Id());
        return all;
    }();
    ASSERT_FALSE(ids.empty());
    struct Case {
        const char* name;
        Point from;
    };
    const Case cases[] = {
        {"on a cut", {1002.5f, 0.0f}},
        {"on a rapid between two parts", {7.5f, 0.0f}},
        {"near no segment", {-50.0f, -50.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first few hundred commands of each run the board took, as sent.
        std::vector<std::vector<uint8_t>> sent[2];
        int cursor[2] = {0, 0};
        for (int inPlace = 0; inPlace < 2; ++inPlace) {
            ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
            const size_t before = Records().size();
            MotionController::PreparedStart start;
            start.from = c.from;
            ASSERT_TRUE(controller->BeginStart(start));
            const std::atomic<bool> notCancelled{false};
            controller->PrepareStart(start, notCancelled);
            if (inPlace == 1) {
                auto hold = controller->Lock();
                controller->Program().SetProfileEnabled(ids.front(), true);  // set as it was
            }
            ASSERT_TRUE(controller->FinishStart(start));
            {
                auto hold = controller->Lock();
                cursor[inPlace] = controller->Program().Cursor();
            }
            ASSERT_TRUE(Eventually([&] { return simulator->Snapshot().queued >= 300; }));
            ASSERT_TRUE(controller->Stop());
            for (const BoardRecord& r : RecordsSince(before)) {
                if (!r.queuedOnBoard || sent[inPlace].size() == 300)
                    continue;
                std::vector<uint8_t> row = r.payload;
                row.insert(row.begin(), static_cast<uint8_t>(r.code));
                sent[inPlace].push_back(std::move(row));
            }
        }
        EXPECT_EQ(sent[0].size(), 300u);
        EXPECT_TRUE(sent[0] == sent[1]) << "the prepared start sent other commands";
        EXPECT_EQ(cursor[0], cursor[1]);
    }
}

// A start from a point finds the lengths of the cuts it runs as it is
// prepared beside the window, with the rest of what it runs: found as the run
// is queued, under the lock, they would hold the poll for as long as the
// program is long.
TEST_F(LargeStartTest, AStartFromAPointFindsTheLengthsOfItsCutsAsItIsPrepared) {
    {
        auto hold = controller->Lock();
        controller->Program().Reorder(false);
    }
    const struct {
        const char* name;
        Point from;
    } cases[] = {
        {"on a cut", {1002.5f, 0.0f}},
        {"on a rapid between two parts", {7.5f, 0.0f}},
        {"near no segment", {-50.0f, -50.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MotionController::PreparedStart start;
        start.from = c.from;
        start.program = controller->LoadedProgram();  // as BeginStart takes it
        const std::atomic<bool> notCancelled{false};
        controller->PrepareStart(start, notCancelled);
        ASSERT_TRUE(start.prepared);
        ASSERT_FALSE(start.run.empty());
        EXPECT_FALSE(start.cutLengths.empty());
        EXPECT_EQ(start.cutLengths, start.run.CutLengths());
    }
}

// Two starts prepared at once: only the later one runs, and a start the
// state refuses is refused as it begins.
TEST_F(LargeStartTest, OnlyTheLastStartBegunRunsAndExecuteRefusesAnotherAtOnce) {
    MotionController::PreparedStart start;
    ASSERT_TRUE(controller->BeginStart(start));
    // Another start begun since gives this one up.
    MotionController::PreparedStart second;
    ASSERT_TRUE(controller->BeginStart(second));
    const std::atomic<bool> notCancelled{false};
    controller->PrepareStart(start, notCancelled);
    EXPECT_FALSE(controller->FinishStart(start));
    EXPECT_TRUE(start.givenUp);
    // In Execute the state refuses a start at once.
    controller->PrepareStart(second, notCancelled);
    ASSERT_TRUE(controller->FinishStart(second));
    MotionController::PreparedStart third;
    EXPECT_FALSE(controller->BeginStart(third));
    ASSERT_TRUE(controller->Stop());
}

// The estimate a start puts in place is that of the path it runs, planned
// with the speeds in force when it is put in place: the plan made beside the
// window is made again when the speeds changed while it was made.
TEST_F(LargeStartTest, AStartsEstimateIsPlannedWithTheSpeedsInForceAtTheStart) {
    const struct {
        const char* name;
        float traverseFactor;  // applied while the start is prepared
    } cases[] = {{"speeds kept", 1.0f}, {"speeds changed meanwhile", 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(State(), MotionStates::Idle);
        MotionController::PreparedStart start;
        ASSERT_TRUE(controller->BeginStart(start));
        const std::atomic<bool> notCancelled{false};
        controller->PrepareStart(start, notCancelled);
        if (c.traverseFactor != 1.0f) {
            params->TraverseMaxFeedRate.Set(params->TraverseMaxFeedRate.Get() * c.traverseFactor);
            (void)controller->UpdateParameters();  // plans again in Idle, and says false
        }
        ASSERT_TRUE(controller->FinishStart(start));
        const float taken = controller->EstimatedTime();
        {
            // Planned in place with the speeds set now.
            auto hold = controller->Lock();
            controller->Program().EstimateRunTime(*params);
        }
        EXPECT_GT(taken, 0.0f);
        EXPECT_EQ(taken, controller->EstimatedTime());
        ASSERT_TRUE(controller->Stop());
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    }
}

}  // namespace
}  // namespace controller_test
