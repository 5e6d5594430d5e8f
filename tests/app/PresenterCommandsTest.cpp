#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/PresenterFixture.h"

namespace presenter_test {
namespace {

// Before the board is connected the controller refuses every command; each
// refusal is reported once, or handed back as false where the caller decides.
TEST_F(CommandTest, RefusedCommandsShowTheirCodeOrReturnFalse) {
    const Position target(10, 20, 0, 0, 0, 0);
    struct Reported {
        const char* name;
        std::function<void(ZuCncPresenter&)> command;
    };
    const std::vector<Reported> reported = {
        {"cycle start", [](auto& p) {
             p.CmdCycleStart(nullptr);
             p.CompleteCycleStart();
         }},
        {"cycle start at a point", [&](auto& p) { p.CmdCycleStart(&target); }},
        {"stop", [](auto& p) { p.CmdStop(); }},
        {"hold", [](auto& p) { p.CmdHold(); }},
        {"resume", [](auto& p) { p.CmdResume(); }},
        {"rewind", [](auto& p) { p.CmdRewind(); }},
        {"reference", [](auto& p) { p.CmdReference({0, 1}); }},
        {"torch", [](auto& p) { p.CmdTorch(true); }},
        {"program zero", [](auto& p) { p.CmdSetProgramZero(59, true); }},
        {"go to origin", [](auto& p) { p.CmdGoToOrigin(); }},
        {"move to", [&](auto& p) { p.CmdMoveTo(target); }},
        {"height sensing", [](auto& p) { p.CmdStartIHS(); }},
    };
    for (const Reported& c : reported) {
        SCOPED_TRACE(c.name);
        view.errors.clear();
        c.command(*presenter);
        EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecControllerError)});
        EXPECT_EQ(presenter->GetLastErrorCode(), ecControllerError);
    }

    const float factors[6] = {1, 1, 0, 0, 0, 0};
    struct Quiet {
        const char* name;
        std::function<bool(ZuMainContract::Presenter&)> command;
    };
    const std::vector<Quiet> quiet = {
        {"jog", [](auto& p) { return p.CmdJog(0, JogDirection::Plus, true); }},
        {"jog axes", [&](auto& p) { return p.CmdJogAxes(3, factors); }},
        {"jog off", [](auto& p) { return p.CmdJogOff(0); }},
        {"program jog", [](auto& p) { return p.CmdProgramJogOn(false); }},
        {"program jog off", [](auto& p) { return p.CmdProgramJogOff(); }},
        {"height jog", [](auto& p) { return p.CmdThcJog(1); }},
        {"manual cut", [&](auto& p) { return p.CmdManualCut(target); }},
    };
    view.errors.clear();
    for (const Quiet& c : quiet)
        EXPECT_FALSE(c.command(*presenter)) << c.name;
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(CommandTest, RefusalsKeepTheirSideEffectsWhereTheOperatorExpectsThem) {
    // A refused referencing keeps the state it had; a refused program zero
    // changes nothing, the stop position included, and the end of a program
    // jog that never ran (the controller refused it) records no stop.
    presenter->SetReferenceState(1);
    MotionControllerTestAccess::SetHomedAxes(presenter->Controller(), 0b1);
    presenter->CmdReference({0});
    EXPECT_EQ(presenter->GetReferenceState(), 1);
    EXPECT_FALSE(presenter->IsAxisReferenced(0));

    params->StopPositionState.Set(2);
    presenter->CmdSetProgramZero(59, true);
    EXPECT_EQ(params->StopPositionState.Get(), 2u);

    presenter->calls.clear();
    presenter->CmdProgramJogOff();
    EXPECT_EQ(params->StopPositionState.Get(), 2u);
    EXPECT_EQ(presenter->calls, std::vector<std::string>{"SetStatusLight 2"});

    // A refused start lights no busy lamp (it once did, over a stopped
    // machine); a stop lights the idle lamp even when refused.
    presenter->calls.clear();
    presenter->CmdCycleStart(nullptr);
    presenter->CompleteCycleStart();
    presenter->CmdStop();
    EXPECT_EQ(presenter->calls, std::vector<std::string>{"SetStatusLight 2"});
}

TEST_F(CommandTest, ResetWithoutABoardReportsItAndStillResetsTheLampsAndReference) {
    params->DeviceName.Set(UniqueLoopbackAddress());  // nobody answers there
    presenter->SetReferenceState(3);
    MotionControllerTestAccess::SetHomedAxes(presenter->Controller(), 0b10);
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecUnableToConnect)});
    EXPECT_EQ(presenter->calls, std::vector<std::string>{"SetStatusLight 0"});
    EXPECT_EQ(presenter->GetReferenceState(), 0);
    // Without a board no axis counts as referenced; that a reset forgets none
    // shows once the board answers (AHomingIsDoneOnlyWhenTheBoardSaysSo).
    EXPECT_FALSE(presenter->IsAxisReferenced(1));
}

TEST_F(CommandTest, ConnectJogReferenceAndSetTheOriginOnTheBoard) {
    presenter->Start();
    params->DeviceName.Set(address);
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    ASSERT_TRUE(presenter->Controller().IsConnected());

    // Slow jog by default, and its stop.
    params->JogSpeedPercent.Set(25.0f);
    ASSERT_TRUE(presenter->CmdJog(0, JogDirection::Plus, false));
    EXPECT_TRUE(presenter->CmdJogOff(0));
    ASSERT_TRUE(Eventually([&] { return presenter->Controller().PendingAsks() == 0; }));
    ASSERT_TRUE(Eventually([&] { return presenter->Controller().CurrentStateId() == MotionStates::Idle; }));

    // Referencing: the queued axes are marked one by one, then the run ends.
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(5); });
    presenter->Update();
    presenter->CmdReference({1, 0});
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    // Taken, and followed from the frame that learned of it; a short homing
    // may have ended by then.
    EXPECT_GE(presenter->GetReferenceState(), 2);
    ASSERT_TRUE(Eventually([&] {
        presenter->Update();
        return presenter->GetReferenceState() == 3 && view.homedAxes.size() == 2;
    }, 10000));
    EXPECT_EQ(view.homedAxes, (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(presenter->IsAxisReferenced(0));
    EXPECT_TRUE(presenter->IsAxisReferenced(1));
    ASSERT_TRUE(Eventually([&] { return presenter->Controller().CurrentStateId() == MotionStates::Idle; }));

    // Program zero at the tool on X, Y, A, B, C; Z keeps its offset.
    Position offset = params->ProgramOffset.Get();
    offset.z = 7.0f;
    params->ProgramOffset.Set(offset);
    const Position machine = params->MachineCoordinate.Get();  // the board reports it; at rest now
    presenter->CmdSetProgramZero(59, true);
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    EXPECT_EQ(params->ProgramOffset.Get().x, machine.x);
    EXPECT_EQ(params->ProgramOffset.Get().y, machine.y);
    EXPECT_EQ(params->ProgramOffset.Get().z, 7.0f);
    params->ProgramOffset.Set(Position(5, 6, 7, 0, 0, 0));
    presenter->CmdSetProgramZero(1, false);
    ASSERT_TRUE(AwaitBoardCommands());
    EXPECT_EQ(params->ProgramOffset.Get().x, 0.0f);
    EXPECT_EQ(params->ProgramOffset.Get().y, 6.0f);
}

// The manual dialog's move from where the torch stands at the plate: up to
// the safe height first, across at that height, and it stays there. It once
// crossed the table with the torch on the plate.
TEST_F(CommandTest, AManualMoveRisesFirstAndStaysAtTheSafeHeight) {
    presenter->Start();
    params->DeviceName.Set(address);
    params->SafeZ.Set(20.0f);
    params->ProgramOffset.Set(Position());
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->Controller().IsConnected());
    PollTurns();
    const Position tool = presenter->GetToolPosition();
    ASSERT_LT(tool.z, 20.0f);
    const size_t before = simulator->Records().size();
    presenter->CmdMoveTo(Position(tool.x + 30.0f, tool.y, tool.z, 0, 0, 0));
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    ASSERT_TRUE(Eventually([&] {
        return presenter->Controller().CurrentStateId() == MotionStates::Idle &&
               simulator->Snapshot().position.x >= tool.x + 29.99f;
    }));
    std::vector<Position> moves;
    const std::vector<boardsim::BoardRecord> records = simulator->Records();
    for (size_t i = before; i < records.size(); ++i) {
        if (records[i].code == CommandCode::MoveTo) {
            moves.emplace_back(controller_test::PayloadAt<float>(records[i], 8),
                               controller_test::PayloadAt<float>(records[i], 12),
                               controller_test::PayloadAt<float>(records[i], 16), 0, 0, 0);
        }
    }
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].x, tool.x);  // straight up
    EXPECT_EQ(moves[0].z, 20.0f);
    EXPECT_EQ(moves[1].x, tool.x + 30.0f);  // across at the safe height
    EXPECT_EQ(moves[1].z, 20.0f);
    EXPECT_EQ(simulator->Snapshot().position.z, 20.0f);
}

}  // namespace
}  // namespace presenter_test

namespace presenter_test {
namespace {

// Holds the controller's lock on a thread of its own, as a poll turn held up
// by a silent board does, until released; a command that waits for the lock
// keeps it waiting until the hold gives up.
class LockHolder {
public:
    explicit LockHolder(MotionController& controller)
        : thread([this, &controller] {
              auto hold = controller.Lock();
              std::unique_lock<std::mutex> guard(mutex);
              held = true;
              changed.notify_all();
              givenUp = !changed.wait_for(guard, std::chrono::seconds(20), [this] { return released; });
          }) {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [this] { return held; });
    }
    // True when released before the hold gave up.
    bool Release() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            released = true;
        }
        changed.notify_all();
        thread.join();
        return !givenUp;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    bool givenUp = false;
    std::thread thread;
};

// The board of these tests always answers: a loaded machine's late answer
// must not be taken for a lost board.
class AnsweringBoard : public CommandTest {
protected:
    ControllerTiming Timing() const override { return controller_test::PatientTiming(); }
};

// The reset, the connect, the homing, the go-to-origin, the origin and an
// output switched by the operator talk to the board for as long as it takes
// to answer: the window only asks, and the poll does them. Each returns while
// the poll holds the controller, and is done once the poll goes on. Two
// origins asked before the poll gets to either both count.
TEST_F(AnsweringBoard, BoardCommandsReturnWhileThePollHoldsTheControllerAndAreDoneAfter) {
    struct Case {
        const char* name;
        bool connected;  // connected before the command
        std::function<void(ZuCncPresenter&)> command;
        std::function<bool()> done;
    };
    size_t before = 0;  // the board's records before the command
    const auto since = [&] {
        const std::vector<boardsim::BoardRecord> all = simulator->Records();
        return std::vector<boardsim::BoardRecord>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    };
    const std::vector<Case> cases = {
        {"connect", false, [](auto& p) { p.CmdReset(); }, [&] { return presenter->IsConnected(); }},
        {"reset", true, [](auto& p) { p.CmdReset(); },
         [&] { return presenter->IsConnected() && !controller_test::OfCode(since(), CommandCode::Reset).empty(); }},
        {"reference", true, [](auto& p) { p.CmdReference({2}); },
         [&] { return presenter->GetReferenceState() == kReferenceRunning || presenter->IsAxisReferenced(2); }},
        {"go to origin", true, [](auto& p) { p.CmdGoToOrigin(); },
         [&] {
             const Position at = simulator->Snapshot().position;
             return std::abs(at.x) < 0.01f && std::abs(at.y) < 0.01f && simulator->Snapshot().idle;
         }},
        {"output", true, [](auto& p) { (void)p.SetOutputPin(OutputPin(5, true), true, true); },
         [&] { return (simulator->Snapshot().outputs & (1u << 4)) != 0; }},
        {"origin of X, then of Y", true,
         [](auto& p) {
             p.CmdSetProgramZero(1, true);
             p.CmdSetProgramZero(2, true);
         },
         [&] {
             const Position offset = params->ProgramOffset.Get();
             return offset.x == 40.0f && offset.y == 30.0f && !params->ProgramOffset.modified.load();
         }},
    };
    presenter->Start();
    params->DeviceName.Set(address);
    params->SafeZ.Set(10.0f);
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(5); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.connected) {
            ASSERT_TRUE(presenter->Controller().Connect());
            ASSERT_TRUE(presenter->Controller().SetPosition(Position(40, 30, 0, 0, 0, 0)));
        }
        before = simulator->Records().size();
        view.errors.clear();
        LockHolder poll(presenter->Controller());
        c.command(*presenter);
        EXPECT_TRUE(poll.Release()) << "the command waited for the controller";
        ASSERT_TRUE(AwaitBoardCommands());
        EXPECT_TRUE(Eventually([&] {
            presenter->Update();
            return c.done();
        }, 10000));
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        ASSERT_TRUE(Eventually([&] { return presenter->Controller().PendingAsks() == 0 && presenter->IsIdle(); }));
    }
}

// An origin asked right behind a jog press meets the jog when the poll gets
// to it, and the jog refuses it then: the refusal is shown and changes
// nothing, the point a stopped run resumes from included.
TEST_F(CommandTest, AnOriginAskedBehindAJogPressIsRefusedWhenDoneAndChangesNothing) {
    presenter->Start();
    params->DeviceName.Set(address);
    ASSERT_TRUE(presenter->Controller().Connect());
    ASSERT_TRUE(presenter->Controller().SetPosition(Position(40, 30, 0, 0, 0, 0)));
    const Position offset = params->ProgramOffset.Get();
    {
        auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
        params->StopPosition.Set(Position(10, 20, 0, 0, 0, 0));
        params->StopPositionState.Set(static_cast<uint32_t>(StopPositionStates::UserStop));
    }
    view.errors.clear();
    LockHolder poll(presenter->Controller());
    ASSERT_TRUE(presenter->CmdJog(1, JogDirection::Plus, false));
    presenter->CmdSetProgramZero(59, true);
    EXPECT_TRUE(poll.Release()) << "the command waited for the controller";
    ASSERT_TRUE(AwaitBoardCommands());
    EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecControllerError)});
    EXPECT_EQ(params->ProgramOffset.Get(), offset);
    EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
    EXPECT_EQ(params->StopPosition.Get(), Position(10, 20, 0, 0, 0, 0));
    EXPECT_TRUE(presenter->CmdJogOff(1));
    ASSERT_TRUE(Eventually([&] { return presenter->Controller().PendingAsks() == 0 && presenter->IsIdle(); }));
}

// The presenter with the drawing of the loads started from HoldLoads on
// held until OpenLoads.
class GatedLoadPresenter : public RecordingPresenter {
public:
    using RecordingPresenter::RecordingPresenter;
    void HoldLoads() {
        std::lock_guard<std::mutex> guard(mutex);
        open = false;
        held = false;
    }
    // Whether a load came to be held within a minute.
    bool AwaitHeld() {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::minutes(1), [this] { return held; });
    }
    void OpenLoads() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            open = true;
        }
        changed.notify_all();
    }

protected:
    std::function<void()> BeforeJobStep(JobStep step) const override {
        if (step != JobStep::LoadDrawing)
            return {};
        return [this] {
            std::unique_lock<std::mutex> guard(mutex);
            held = !open;
            changed.notify_all();
            changed.wait_for(guard, std::chrono::minutes(1), [this] { return open; });
        };
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool open = true;
    mutable bool held = false;
};

using GatedLoadTest = PresenterTestOf<GatedLoadPresenter>;

// A load asks the poll to put its program in place in a frame that still
// sees the machine at rest, behind a program jog asked in that frame; the
// jog runs when the poll comes to the load and refuses it, and ends before
// the frame that takes the refusal. The load is put in place once the
// machine rests, never refused as an unknown error.
TEST_F(GatedLoadTest, ALoadWhoseProgramARunEndingRefusedIsPutInPlaceOnceItRests) {
    const std::string first = scratch + "/first.nc";
    const std::string second = scratch + "/second.nc";
    for (const std::string& path : {first, second})
        std::ofstream(path) << SquareNest(200, 20);
    presenter->Start();
    params->DeviceName.Set(address);
    MotionController& controller = presenter->Controller();
    ASSERT_TRUE(controller.Connect());
    ASSERT_TRUE(controller.SetPosition(Position(0, 0, 0, 0, 0, 0)));
    ASSERT_TRUE(LoadAndAwait(first));
    ASSERT_EQ(presenter->GetProgramFileName(), first);

    presenter->HoldLoads();
    presenter->LoadProgram(second, 0);
    // Past the steps that take the controller's lock.
    ASSERT_TRUE(presenter->AwaitHeld());
    {
        // The poll is held: the frames see the machine at rest.
        LockHolder poll(controller);
        ASSERT_TRUE(presenter->CmdProgramJogOn(false));
        presenter->OpenLoads();
        ASSERT_TRUE(Eventually([&] {
            presenter->Update();
            return controller.PendingAsks() > 1;
        }));
        EXPECT_TRUE(poll.Release());
    }
    // Refused: the jog runs. It ends before the next frame.
    ASSERT_TRUE(Eventually([&] { return controller.PendingAsks() == 0; }));
    EXPECT_TRUE(controller.Snapshot().programRunUnderway);
    ASSERT_TRUE(presenter->CmdProgramJogOff());
    ASSERT_TRUE(Eventually([&] {
        return controller.PendingAsks() == 0 && !controller.Snapshot().programRunUnderway &&
               presenter->GetMotionState() == static_cast<int32_t>(MotionStates::Idle);
    }));
    ASSERT_TRUE(AwaitLoad());
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    EXPECT_EQ(presenter->GetProgramFileName(), second);
}

// The board connected and the tool at rest at the safe height, for the
// commands that move it or light the torch there.
class AtSafeHeightTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        presenter->Start();
        params->DeviceName.Set(address);
        params->SafeZ.Set(10.0f);
        ASSERT_TRUE(presenter->Controller().Connect());
        ASSERT_TRUE(presenter->Controller().SetPosition(Position(40, 30, 10, 0, 0, 0)));
        PollTurns();
    }
    MotionStates State() const { return presenter->Controller().CurrentStateId(); }
    bool AtRest() { return presenter->Controller().PendingAsks() == 0 && presenter->IsIdle(); }
    // The probes and torch lightings the board took since `before`.
    size_t ProbesAndLightingsSince(size_t before) {
        size_t count = 0;
        for (const boardsim::BoardRecord& r : RecordsSince(before)) {
            const bool lights = r.code == CommandCode::Spindle && controller_test::PayloadAt<uint8_t>(r, 9) != 0;
            count += lights || r.code == CommandCode::ProbeTo ? 1 : 0;
        }
        return count;
    }
};

// A hold, a resume and a manual move talk to the board as long as it takes
// to answer: each returns while the poll holds the controller, and is done
// once the poll goes on. A stop asked before the poll gets to them goes first
// and drops them: the board is sent none of them and nothing moves.
TEST_F(AtSafeHeightTest, HoldResumeAndMoveToReturnWhileThePollHoldsTheControllerAndAStopDropsThem) {
    params->TraverseMaxFeedRate.Set(600.0f);  // mm/min: the move lasts minutes
    const Position far(900, 30, 10, 0, 0, 0);
    const auto state = [&] { return presenter->Controller().CurrentStateId(); };
    const auto sent = [&](CommandCode code, size_t since) {
        const std::vector<boardsim::BoardRecord> all = simulator->Records();
        return controller_test::OfCode(
                   std::vector<boardsim::BoardRecord>(all.begin() + static_cast<std::ptrdiff_t>(since), all.end()),
                   code)
            .size();
    };
    struct Case {
        const char* name;
        std::function<void(ZuCncPresenter&)> command;
        MotionStates before, after;  // the state it is asked in, and leads to
        CommandCode code;            // what it sends the board
    };
    const std::vector<Case> cases = {
        {"move to", [&](auto& p) { p.CmdMoveTo(far); }, MotionStates::Idle, MotionStates::Execute, CommandCode::MoveTo},
        {"hold", [](auto& p) { p.CmdHold(); }, MotionStates::Execute, MotionStates::Hold, CommandCode::Hold},
        {"resume", [](auto& p) { p.CmdResume(); }, MotionStates::Hold, MotionStates::Execute, CommandCode::Resume},
    };
    // Done once the poll goes on: each leads to the state the next is asked in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Eventually([&] { return state() == c.before; }));
        view.errors.clear();
        const size_t before = simulator->Records().size();
        LockHolder poll(presenter->Controller());
        c.command(*presenter);
        EXPECT_TRUE(poll.Release()) << "the command waited for the controller";
        ASSERT_TRUE(AwaitBoardCommands());
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        EXPECT_TRUE(Eventually([&] { return sent(c.code, before) == 1u && state() == c.after; }));
    }
    presenter->CmdStop();
    ASSERT_TRUE(Eventually([&] { return state() == MotionStates::Idle; }));
    // Dropped by a stop asked before the poll got to it. A stop of a held
    // move leaves it held with nothing to resume, so the resume comes last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before != MotionStates::Idle) {
            presenter->CmdMoveTo(far);
            ASSERT_TRUE(AwaitBoardCommands());
            ASSERT_TRUE(Eventually([&] { return state() == MotionStates::Execute; }));
        }
        if (c.before == MotionStates::Hold) {
            presenter->CmdHold();
            ASSERT_TRUE(AwaitBoardCommands());
        }
        ASSERT_TRUE(Eventually([&] { return state() == c.before; }));
        view.errors.clear();
        const size_t before = simulator->Records().size();
        const float x = simulator->Snapshot().position.x;
        LockHolder poll(presenter->Controller());
        c.command(*presenter);
        presenter->CmdStop();
        EXPECT_TRUE(poll.Release()) << "the command waited for the controller";
        ASSERT_TRUE(AwaitBoardCommands());
        ASSERT_TRUE(Eventually([&] {
            return presenter->Controller().PendingAsks() == 0 && state() != MotionStates::Execute &&
                   simulator->Snapshot().idle;
        }));
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        EXPECT_EQ(sent(c.code, before), 0u);
        if (c.before == MotionStates::Idle) {
            EXPECT_EQ(simulator->Snapshot().position.x, x);
        }
    }
}

// The touch-off and the manual cut talk to the board as long as it takes to
// answer: over a board that takes what it is sent and never finishes it,
// each returns while the poll holds the controller, and is done once the
// poll goes on. A stop asked right after them, before the poll gets to them,
// goes first and drops them: the board is sent none of their commands, the
// tool stays where it is and the torch never lights.
TEST_F(AtSafeHeightTest, TouchOffAndManualCutReturnWhileThePollHoldsTheControllerAndAStopDropsThem) {
    const Position target = presenter->GetToolPosition() + Position(20, 0, 0, 0, 0, 0);
    struct Case {
        const char* name;
        std::function<void(ZuCncPresenter&)> command;
    };
    const std::vector<Case> cases = {
        {"touch-off", [](auto& p) { p.CmdStartIHS(); }},
        {"manual cut", [&](auto& p) { EXPECT_TRUE(p.CmdManualCut(target)); }},
    };
    simulator->SetTimeScale(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
        view.errors.clear();
        const size_t before = simulator->Records().size();
        LockHolder poll(presenter->Controller());
        c.command(*presenter);
        EXPECT_TRUE(poll.Release()) << "the command waited for the controller";
        ASSERT_TRUE(AwaitBoardCommands());
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        EXPECT_TRUE(Eventually([&] { return ProbesAndLightingsSince(before) != 0u && State() == MotionStates::Execute; }));
        presenter->CmdStop();
        ASSERT_TRUE(Eventually([&] { return AtRest(); }));
    }

    simulator->SetTimeScale(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " stopped");
        view.errors.clear();
        const size_t before = simulator->Records().size();
        const Position at = simulator->Snapshot().position;
        LockHolder poll(presenter->Controller());
        c.command(*presenter);
        presenter->CmdStop();
        EXPECT_TRUE(poll.Release()) << "the command waited for the controller";
        ASSERT_TRUE(AwaitBoardCommands());
        ASSERT_TRUE(Eventually([&] { return AtRest() && simulator->Snapshot().idle; }));
        PollTurns();
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        EXPECT_EQ(ProbesAndLightingsSince(before), 0u);
        EXPECT_TRUE(controller_test::OfCode(RecordsSince(before), CommandCode::MoveTo).empty());
        const boardsim::BoardSnapshot board = simulator->Snapshot();
        EXPECT_FALSE(board.torchOn);
        EXPECT_FALSE(board.arcOn);
        for (int axis = 0; axis < 6; ++axis)
            EXPECT_EQ(board.position[axis], at[axis]) << "axis " << axis;
        EXPECT_EQ(State(), MotionStates::Idle);
    }
}

// A touch-off or manual cut the controller refuses when it comes to do it is
// followed up by the frame that learns it: a cut past the table's edge names
// the axis, a touch-off met by a move says the controller refused it, and a
// cut met by a move is not told (the manual-cut window shows nothing of its
// own). None of them probes or lights the torch.
TEST_F(AtSafeHeightTest, ATouchOffOrManualCutRefusedWhenDoneIsFollowedUp) {
    simulator->SetTimeScale(0);  // a move never ends by itself
    const Position tool = presenter->GetToolPosition();
    const Position far = tool + Position(800, 0, 0, 0, 0, 0);
    struct Case {
        const char* name;
        bool behindAMove;
        std::function<void(ZuCncPresenter&)> command;
        std::vector<int32_t> shown;  // the error codes shown
    };
    const std::vector<Case> cases = {
        {"a cut past the table's edge", false,
         [&](auto& p) { EXPECT_TRUE(p.CmdManualCut(tool + Position(0, 5000, 0, 0, 0, 0))); },
         {ecSoftLimitXFault + 1}},
        {"a touch-off behind a move", true, [](auto& p) { p.CmdStartIHS(); }, {ecControllerError}},
        {"a cut behind a move", true, [&](auto& p) { EXPECT_TRUE(p.CmdManualCut(tool + Position(20, 0, 0, 0, 0, 0))); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
        view.errors.clear();
        const size_t before = simulator->Records().size();
        {
            LockHolder poll(presenter->Controller());
            if (c.behindAMove)
                presenter->CmdMoveTo(far);
            c.command(*presenter);
            EXPECT_TRUE(poll.Release()) << "the command waited for the controller";
        }
        ASSERT_TRUE(AwaitBoardCommands());
        EXPECT_EQ(view.errors.size(), c.shown.size());
        if (!c.shown.empty()) {
            EXPECT_EQ(presenter->GetLastErrorCode(), c.shown.front());
        }
        EXPECT_EQ(ProbesAndLightingsSince(before), 0u);
        EXPECT_EQ(State(), c.behindAMove ? MotionStates::Execute : MotionStates::Idle);
        presenter->CmdStop();
        ASSERT_TRUE(Eventually([&] { return AtRest(); }));
    }
}

// A hold or resume the board refused is shown by the frame that learns it,
// and the machine stays as it was.
TEST_F(AtSafeHeightTest, AHoldOrResumeTheBoardRefusesIsShown) {
    params->TraverseMaxFeedRate.Set(600.0f);  // mm/min: the move lasts minutes
    const Position far(900, 30, 10, 0, 0, 0);
    const auto state = [&] { return presenter->Controller().CurrentStateId(); };
    const auto refuse = [&](CommandCode code) {
        simulator->WithMachine([&](boardsim::BoardMachine& m) { m.RefuseNext(code, boardsim::BoardStatus::Refused, 1); });
    };

    presenter->CmdMoveTo(far);
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    refuse(CommandCode::Hold);
    presenter->CmdHold();
    ASSERT_TRUE(AwaitBoardCommands());
    EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecControllerError)});
    EXPECT_NE(state(), MotionStates::Hold);

    presenter->CmdStop();
    ASSERT_TRUE(Eventually([&] { return state() == MotionStates::Idle; }));
    view.errors.clear();
    presenter->CmdMoveTo(far);
    ASSERT_TRUE(AwaitBoardCommands());
    presenter->CmdHold();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_EQ(state(), MotionStates::Hold);
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    refuse(CommandCode::Resume);
    presenter->CmdResume();
    ASSERT_TRUE(AwaitBoardCommands());
    EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecControllerError)});
    EXPECT_EQ(state(), MotionStates::Hold);
    presenter->CmdStop();
    ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
}

// What the board refused is shown, and changes nothing: the references and
// their state stay as they were.
TEST_F(CommandTest, AResetOrHomingTheBoardRefusesIsShownAndChangesNothing) {
    struct Case {
        const char* name;
        CommandCode refused;
        std::function<void(ZuCncPresenter&)> command;
    };
    const std::vector<Case> cases = {
        {"reset", CommandCode::Reset, [](auto& p) { p.CmdReset(); }},
        {"reference", CommandCode::Home, [](auto& p) { p.CmdReference({0}); }},
    };
    presenter->Start();
    params->DeviceName.Set(address);
    ASSERT_TRUE(presenter->Controller().Connect());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->SetReferenceState(kReferenceDone);
        view.errors.clear();
        simulator->WithMachine(
            [&](boardsim::BoardMachine& m) { m.RefuseNext(c.refused, boardsim::BoardStatus::Refused, 1); });
        c.command(*presenter);
        ASSERT_TRUE(AwaitBoardCommands());
        EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecControllerError)});
        EXPECT_EQ(presenter->GetReferenceState(), kReferenceDone);
        ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
    }
}


// The raw value of parameter id in the last SetParameters among records that
// carried it; empty when none did.
std::optional<std::vector<uint8_t>> UploadedValue(const std::vector<boardsim::BoardRecord>& records, uint32_t id) {
    std::optional<std::vector<uint8_t>> found;
    for (const boardsim::BoardRecord& r : controller_test::OfCode(records, CommandCode::SetParameters)) {
        const auto length = controller_test::PayloadAt<uint32_t>(r, 0);
        for (size_t at = 0; at + 4 <= length && 8 + at <= r.payload.size();) {
            const auto header = controller_test::PayloadAt<uint32_t>(r, 4 + at);
            const size_t size = header >> 24;
            const auto first = r.payload.begin() + static_cast<std::ptrdiff_t>(8 + at);
            if ((header & 0xFFFFFFu) == id && 8 + at + size <= r.payload.size())
                found = std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(size));
            at += 4 + size;
        }
    }
    return found;
}

template <class T>
std::vector<uint8_t> RawOf(T value) {
    std::vector<uint8_t> raw(sizeof value);
    std::memcpy(raw.data(), &value, sizeof value);
    return raw;
}

// The index of the first record for which is holds; records' size when
// none does.
size_t FirstOf(const std::vector<boardsim::BoardRecord>& records, std::function<bool(const boardsim::BoardRecord&)> is) {
    for (size_t i = 0; i < records.size(); ++i) {
        if (is(records[i]))
            return i;
    }
    return records.size();
}

// Every setting the board must hear of, and the preheat's release and the
// feed override: the window sets the value and asks, and returns while the
// poll holds the controller; the board has the new value once the poll
// goes on.
TEST_F(CommandTest, SettingsReturnWhileThePollHoldsTheControllerAndReachTheBoardAfter) {
    using Records = std::vector<boardsim::BoardRecord>;
    struct Case {
        const char* name;
        std::function<void(ZuCncPresenter&)> command;
        std::function<bool(const Records&)> done;  // on the records since the command
    };
    const auto uploaded = [](uint32_t id, std::vector<uint8_t> raw) {
        return [id, raw](const Records& since) { return UploadedValue(since, id) == raw; };
    };
    const auto sent = [](CommandCode code) {
        return [code](const Records& since) { return !controller_test::OfCode(since, code).empty(); };
    };
    const int32_t oxyFuel = static_cast<int32_t>(MachineModes::Oxycut);
    const std::vector<Case> cases = {
        {"set point voltage", [](auto& p) { p.SetSetPointVoltage(123.5f); }, uploaded(24, RawOf(123.5f))},
        {"set point voltage adjusted", [](auto& p) { p.AdjustSetPointVoltage(1.0f); }, uploaded(24, RawOf(124.5f))},
        {"height control off", [](auto& p) { p.SetThcEnabled(false); }, uploaded(27, RawOf(false))},
        {"touch sensor off", [](auto& p) { p.SetTouchSensorEnabled(false); }, uploaded(53, RawOf(false))},
        {"touch distance", [](auto& p) { p.SetTouchMaximumDistance(7.5f); }, uploaded(52, RawOf(7.5f))},
        // Kept by the program, not the board: the upload still goes out.
        {"touch optimised", [](auto& p) { p.SetTouchOptimizeEnable(true); }, sent(CommandCode::UpdateConfig)},
        {"drives off", [](auto& p) { p.SetServoOn(false); }, uploaded(50, RawOf(false))},
        {"drives on", [](auto& p) { p.SetServoOn(true); }, uploaded(50, RawOf(true))},
        {"oxy-fuel", [&](auto& p) { p.SetMachineMode(oxyFuel); }, uploaded(1, RawOf(static_cast<uint32_t>(oxyFuel)))},
        {"simulation", [](auto& p) { p.SetSimulationMode(true); }, uploaded(7, RawOf(true))},
        {"settings applied",
         [&](auto& p) {
             params->PierceHeight.Set(4.25f);
             p.ApplyParameters();
         },
         uploaded(48, RawOf(4.25f))},
        {"torch starts reset", [](auto& p) { p.ResetRirovoStartCount(); }, uploaded(59, RawOf(0u))},
        {"distance reset", [](auto& p) { p.ResetTotalDistance(); }, uploaded(60, RawOf(0u))},
        {"feed override", [](auto& p) { EXPECT_TRUE(p.SetFeedRateOverride(55.0f)); },
         [&](const Records&) { return std::abs(simulator->Snapshot().feedOverride - 0.55f) < 1e-6f; }},
        {"preheat let go on", [](auto& p) { EXPECT_TRUE(p.UpdateConfig(true)); },
         sent(CommandCode::UpdateConfigWithFlag)},
    };
    presenter->Start();
    params->DeviceName.Set(address);
    params->SetPointVoltage.Set(100.0f);
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsConnected());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = simulator->Records().size();
        view.errors.clear();
        LockHolder poll(presenter->Controller());
        c.command(*presenter);
        EXPECT_TRUE(poll.Release()) << "the setting waited for the controller";
        ASSERT_TRUE(AwaitBoardCommands());
        EXPECT_TRUE(Eventually([&] {
            const Records all = simulator->Records();
            return c.done(Records(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
        }, 10000));
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    }
}

// A slider dragged sets the set point every frame. The frames never wait
// for the board, the changes made while an upload still waits go with it,
// and the board ends with the last value.
TEST_F(CommandTest, ABurstOfSetPointChangesMakesOneUploadWithTheLastValue) {
    presenter->Start();
    params->DeviceName.Set(address);
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsConnected());
    const size_t before = simulator->Records().size();
    {
        LockHolder poll(presenter->Controller());
        for (int i = 1; i <= 50; ++i) {
            presenter->SetSetPointVoltage(100.0f + static_cast<float>(i));
            presenter->Update();
        }
        EXPECT_TRUE(poll.Release()) << "a change waited for the controller";
    }
    ASSERT_TRUE(AwaitBoardCommands());
    const std::vector<boardsim::BoardRecord> all = simulator->Records();
    const std::vector<boardsim::BoardRecord> since(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(controller_test::OfCode(since, CommandCode::UpdateConfig).size(), 1u) << "uploads";
    EXPECT_EQ(UploadedValue(since, 24), RawOf(150.0f));
    EXPECT_FALSE(params->SetPointVoltage.modified.load());
}

// The operator changes a setting and presses start at once, over a link
// whose answers come late. However late the upload is done, the run's first
// move reaches the board after the board took the new value. The poll is
// stopped and its asks done by hand here, so the upload is done exactly
// when the test says: after the start had every chance to be put in place.
TEST_F(CommandTest, AStartPressedRightAfterASettingReachesTheBoardAfterIt) {
    presenter->Start();
    params->DeviceName.Set(address);
    params->TouchSensorEnabled.Set(false);  // the pierce is a plain move
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsConnected());
    const std::string program = scratch + "/cut.nc";
    std::ofstream(program) << "G21 G90\nG00 X0 Y0\nM3\nG01 X10 Y0 F1000\nM5\nM30\n";
    ASSERT_TRUE(LoadAndAwait(program));
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    ASSERT_TRUE(presenter->Controller().SetPosition(Position(100, 100, 0, 0, 0, 0)));
    presenter->CmdSetProgramZero(59, true);
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));

    boardsim::NetworkFaults late;
    late.delay = 1.0;
    late.delayMs = 20;
    simulator->SetNetworkFaults(late);
    presenter->Controller().StopBackground();
    // Whatever an earlier command left in the send queue (a lamp's output
    // goes into the board's motion queue) is out before the count starts.
    ZuInterface* link = presenter->Controller().Link();
    ASSERT_TRUE(Eventually([&] {
        link->StartSendThread();
        return link->IsQueueEmpty() && !link->IsSendRunning();
    }));
    const size_t before = simulator->Records().size();
    presenter->SetSetPointVoltage(131.0f);
    presenter->CmdCycleStart(nullptr);
    // Frames go on as the window's do; a start that did not wait for the
    // upload is put in place by one of them and sent. The poll starts the
    // runs of the send queue; stopped, the test does.
    MotionController& controller = presenter->Controller();
    for (int frame = 0; frame < 200 && presenter->IsCycleStartPrepared(); ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        presenter->Update();
        controller.Link()->StartSendThread();
    }
    // The poll's part, the upload and the start's last step, done here.
    ASSERT_TRUE(Eventually([&] {
        MotionControllerTestAccess::RunAsks(controller);
        presenter->Update();
        return !presenter->IsCycleStartPrepared();
    }));
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    std::vector<boardsim::BoardRecord> since;
    ASSERT_TRUE(Eventually([&] {
        controller.Link()->StartSendThread();
        const std::vector<boardsim::BoardRecord> all = simulator->Records();
        since.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        return FirstOf(since, [](const auto& r) { return r.queuedOnBoard; }) < since.size();
    })) << "the run never reached the board";
    const size_t upload = FirstOf(since, [](const auto& r) {
        return r.code == CommandCode::SetParameters && UploadedValue({r}, 24) == RawOf(131.0f);
    });
    // The board takes an upload whole with the UpdateConfig that ends it.
    size_t uploaded = upload;
    while (uploaded < since.size() && since[uploaded].code != CommandCode::UpdateConfig)
        ++uploaded;
    const size_t firstMove = FirstOf(since, [](const auto& r) {
        return r.queuedOnBoard && (r.code == CommandCode::MoveTo || r.code == CommandCode::ArcTo);
    });
    ASSERT_LT(upload, since.size()) << "the set point was never uploaded";
    EXPECT_LT(uploaded, firstMove) << "the run moved before the upload ended";
    simulator->SetNetworkFaults({});
}

}  // namespace
}  // namespace presenter_test
