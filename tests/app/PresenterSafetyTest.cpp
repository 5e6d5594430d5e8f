// The plasma presenter against the board simulator where the operator cannot
// watch the board: leaving or ending the program while the machine moves or
// its torch is lit, the torch switched by hand with no output pin reporting
// it, and a program load asked for while a program is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/PresenterFixture.h"
#include "core/Translation.h"
#include "platform/AtomicFile.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;

class Safety : public RirovoTest {
protected:
    void SetUp() override {
        RirovoTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        presenter->SetRirovoView(&view);
        presenter->Start();
        // The pierce is a plain move, so that nothing waits for a plate.
        params->TouchSensorEnabled.Set(false);
        params->DeviceName.Set(address);
        presenter->CmdReset();
        ASSERT_TRUE(AwaitBoardCommands());
        ASSERT_TRUE(presenter->IsConnected()) << (view.errors.empty() ? "" : view.errors.front());
        presenter->SetServoOn(true);
        ASSERT_TRUE(Eventually([&] { return presenter->GetServoOn(); }));
        // A cut that takes most of a minute at the board's own speed, short
        // enough to stay on the 1,000 mm table from wherever an earlier
        // stopped cut left the tool (the origin is set where it stands).
        longCut = fs::path(scratch) / "long.nc";
        std::ofstream(longCut) << "G21 G90\nG00 X0 Y0\nM3\nG01 X800 Y0 F1000\nM5\nM30\n";
        other = fs::path(scratch) / "other.nc";
        std::ofstream(other) << "G21 G90\nG00 X0 Y0\nM3\nG01 X10 Y0 F1000\nM5\nM30\n";
    }

    // The long cut loaded, the origin set where the tool stands, started, and
    // the board cutting.
    void Cutting() {
        // A stop before this one may still be ending: a start is taken from
        // Idle only.
        ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
        ASSERT_TRUE(LoadAndAwait(longCut.string()));
        ASSERT_TRUE(view.errors.empty()) << view.errors.front();
        presenter->CmdSetProgramZero(59, true);
        ASSERT_TRUE(AwaitBoardCommands());
        ASSERT_TRUE(presenter->IsOriginSet());
        presenter->CmdCycleStart(nullptr);
        presenter->CompleteCycleStart();
        ASSERT_TRUE(view.errors.empty()) << view.errors.front();
        ASSERT_TRUE(Eventually([&] { return simulator->Snapshot().torchOn; })) << "the torch was never lit";
    }

    bool BoardAtRest() {
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        return s.idle && !s.torchOn && s.queued == 0;
    }

    fs::path longCut, other;
};

// Leaving, or the program ending by any orderly path, while a cut runs: the
// board is stopped and its torch out before the link closes.
TEST_F(Safety, LeavingDuringACutStopsTheBoardAndPutsTheTorchOut) {
    struct Case {
        const char* name;
        bool byDestruction;  // the program's end, not the leave dialog
    };
    for (const Case c : {Case{"leave dialog", false}, Case{"orderly end", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Cutting());
        ASSERT_TRUE(presenter->IsMachineActive());
        if (c.byDestruction) {
            presenter.reset();
        } else {
            EXPECT_TRUE(presenter->StopMachineForExit());
            EXPECT_FALSE(presenter->IsMachineActive());
        }
        EXPECT_TRUE(BoardAtRest()) << "the board goes on with nobody watching";
        EXPECT_LT(simulator->Snapshot().position[0], 700.0f) << "the cut ran to its end instead of stopping";
    }
}

// Leaving, or the program ending, in the middle of a cut: the torch does not
// stay at cutting height, where whoever next moves the table drags it over
// the cut parts. It rises to the safe height before the program ends.
TEST_F(Safety, LeavingDuringACutRaisesTheTorchToTheSafeHeightFirst) {
    for (const bool byDestruction : {false, true}) {
        SCOPED_TRACE(byDestruction ? "orderly end" : "leave dialog");
        ASSERT_NO_FATAL_FAILURE(Cutting());
        const float cutZ = simulator->Snapshot().position.z;
        ASSERT_LT(cutZ, params->SafeZ.Get());
        if (byDestruction)
            presenter.reset();
        else
            EXPECT_TRUE(presenter->StopMachineForExit());
        const boardsim::BoardSnapshot board = simulator->Snapshot();
        EXPECT_TRUE(BoardAtRest());
        EXPECT_FLOAT_EQ(board.position.z, params->SafeZ.Get());
    }
}

// The leave's own wait for the stop, followed as the window's dialog follows
// it: it ends Stopped only on the word of the board at rest after the rise,
// and never on what the controller knew before the torch went out.
class LeaveRise : public Safety {
protected:
    // A fifth of the datagrams is lost in one case: three attempts would lose
    // the board now and then, and with it the rise under test.
    ControllerTiming Timing() const override {
        ControllerTiming timing = controller_test::FastTiming();
        timing.link.link.retryCount = 8;
        return timing;
    }
    // Follows the leave's stop until it is decided; the board as it was at
    // that moment.
    boardsim::BoardSnapshot FollowToTheEnd(ExitStop& stop) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (stop.outcome == ExitStop::Outcome::Stopping && !stop.linkDown &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            presenter->FollowExitStop(stop);
        }
        return simulator->Snapshot();
    }
};

TEST_F(LeaveRise, ALeaveMidCutIsConfirmedOnlyByABoardAtRestAfterTheRise) {
    struct Case {
        const char* name;
        boardsim::NetworkFaults faults;
    };
    boardsim::NetworkFaults lossy;
    lossy.loss = 0.2;
    lossy.seed = 62;
    for (const Case& c : {Case{"a clean link", {}}, Case{"a fifth lost", lossy}}) {
        SCOPED_TRACE(c.name);
        simulator->SetNetworkFaults({});
        ASSERT_NO_FATAL_FAILURE(Cutting());
        ASSERT_LT(simulator->Snapshot().position.z, params->SafeZ.Get());
        simulator->SetNetworkFaults(c.faults);
        const auto asked = std::chrono::steady_clock::now();
        ExitStop stop = presenter->StartExitStop();
        ASSERT_EQ(stop.outcome, ExitStop::Outcome::Stopping);
        const boardsim::BoardSnapshot board = FollowToTheEnd(stop);
        std::printf("%s: the leave decided in %.0f ms\n", c.name,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        ASSERT_EQ(stop.outcome, ExitStop::Outcome::Stopped);
        EXPECT_TRUE(board.idle && !board.torchOn && board.queued == 0) << "confirmed while the board was not at rest";
        EXPECT_FLOAT_EQ(board.position.z, params->SafeZ.Get()) << "confirmed before the rise was over";
    }
    simulator->SetNetworkFaults({});
}

// A board whose Stop leaves the torch lit and that refuses the leave's
// torch-off and the next: the controller sends the off again until the board
// reports the torch out, and the leave waits for that word instead of saying
// at the first refusal that the machine could not be stopped.
TEST_F(LeaveRise, ATorchOffRefusedAfterTheStopIsWaitedForUntilTheBoardReportsItOut) {
    ASSERT_NO_FATAL_FAILURE(Cutting());
    simulator->WithMachine([](boardsim::BoardMachine& m) {
        m.SetStopLeavesTorchLit(true);
        m.RefuseNext(CommandCode::Spindle, boardsim::BoardStatus::Refused, 2);
    });
    ExitStop stop = presenter->StartExitStop();
    ASSERT_EQ(stop.outcome, ExitStop::Outcome::Stopping);
    const boardsim::BoardSnapshot board = FollowToTheEnd(stop);
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetStopLeavesTorchLit(false); });
    // Stopped, with the torch where the stop left it and the reason said.
    EXPECT_EQ(stop.outcome, ExitStop::Outcome::NotRaised);
    EXPECT_TRUE(board.idle && !board.torchOn) << "decided while the board reported the torch lit";
}

// The board takes the torch-off and answers no more: what the controller
// knew of it before (at rest, in a cut or with the torch lit by hand) says
// nothing of where it is now.
TEST_F(LeaveRise, ABoardSilentRightAfterTheTorchOffIsNotTakenForStopped) {
    for (const bool byHand : {false, true}) {
        SCOPED_TRACE(byHand ? "the torch lit by hand at rest" : "in a cut");
        simulator->SetLinkLost(false);
        // Back from the case before: the board found again, then reset.
        ASSERT_TRUE(Eventually([&] {
            if (!presenter->IsConnected()) {
                presenter->CmdReset();
                (void)AwaitBoardCommands();
            }
            return presenter->IsConnected();
        }));
        if (byHand) {
            ASSERT_TRUE(Eventually([&] { return !presenter->IsMachineActive(); }));
            ASSERT_TRUE(presenter->SetTorch(true));
            ASSERT_TRUE(Eventually([&] { return simulator->Snapshot().torchOn && presenter->IsTorchOn(); }));
        } else {
            ASSERT_NO_FATAL_FAILURE(Cutting());
        }
        simulator->LoseLinkAfter(CommandCode::Spindle, 1);
        ExitStop stop = presenter->StartExitStop();
        ASSERT_EQ(stop.outcome, ExitStop::Outcome::Stopping);
        (void)FollowToTheEnd(stop);
        // Lost with the stop on its way: never Stopped.
        EXPECT_EQ(stop.outcome, ExitStop::Outcome::Stopping);
        EXPECT_TRUE(stop.linkDown);
    }
    simulator->SetLinkLost(false);
}

// Leaving while the link is down, a cut under way: the board can be neither
// watched nor stopped, and leaving says so instead of finding nothing active.
TEST_F(Safety, LeavingWhileTheBoardCannotBeReachedNeverClaimsItStopped) {
    ASSERT_NO_FATAL_FAILURE(Cutting());
    simulator->SetLinkLost(true);
    ASSERT_TRUE(Eventually([&] { return !presenter->IsConnected(); }));
    EXPECT_TRUE(presenter->IsBoardUnreachable());
    EXPECT_TRUE(presenter->IsMachineActive());
    EXPECT_FALSE(presenter->StopMachineForExit());
    simulator->SetLinkLost(false);
}

// A start that would take the cut off the table is refused with the axis and
// the limit it would pass, as a refused move is, and sends nothing. A start
// refused for another reason still says the controller refused it, even with
// a limit some earlier command passed untold.
TEST_F(Safety, AStartOffTheTableNamesTheAxisAndTheLimit) {
    ASSERT_TRUE(LoadAndAwait(longCut.string()));
    presenter->CmdSetProgramZero(59, true);
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsOriginSet());
    params->TableSize.Set(Point{600.0f, 600.0f});  // the cut runs to X 800
    const Position inside(Point(10.0f, 0.0f));
    struct Case {
        const char* name;
        std::function<void()> setUp;
        const Position* start;
        int32_t code;
    };
    const Case cases[] = {
        {"the whole cut", [] {}, nullptr, ecSoftLimitXFault},
        {"from a point of the cut", [] {}, &inside, ecSoftLimitXFault},
        {"while a jog runs, an earlier rapid refused at the edge untold",
         [&] {
             ASSERT_FALSE(presenter->Controller().RapidTo(Position(900, 0, 70, 0, 0, 0)));
             ASSERT_TRUE(presenter->Controller().Jog(1, JogDirection::Plus, 5));
         },
         nullptr, ecControllerError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        view.errors.clear();
        const size_t before = simulator->Records().size();
        presenter->CmdCycleStart(c.start);
        presenter->CompleteCycleStart();
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_EQ(presenter->GetLastErrorCode(), c.code);
        if (c.code == ecSoftLimitXFault) {
            EXPECT_NE(view.errors.front().find("X"), std::string::npos) << view.errors.front();
            EXPECT_NE(view.errors.front().find("600"), std::string::npos) << view.errors.front();
        } else {
            EXPECT_EQ(view.errors.front(), GetErrorCodeText(ecControllerError));
        }
        EXPECT_NE(presenter->Controller().CurrentStateId(), MotionStates::Execute);
        (void)presenter->Controller().JogOff(1);
        const std::vector<boardsim::BoardRecord> records = simulator->Records();
        for (size_t i = before; i < records.size(); ++i)
            EXPECT_NE(records[i].code, CommandCode::MoveTo);
    }
}

// On a table whose torch has no output pin read back, the torch switch
// follows what was commanded: lit by hand, the next toggle puts it out, and
// the machine counts as active while it is lit.
TEST_F(Safety, TheTorchToggleFollowsTheHandTorchWithoutAPin) {
    params->TorchSpindleOutput.Set(OutputPin());
    presenter->ApplyParameters();
    EXPECT_FALSE(presenter->IsTorchOn());
    // At rest once the board has reported idle.
    ASSERT_TRUE(Eventually([&] { return !presenter->IsMachineActive(); }));
    ASSERT_TRUE(presenter->SetTorch(!presenter->IsTorchOn()));
    ASSERT_TRUE(Eventually([&] { return simulator->Snapshot().torchOn; }));
    EXPECT_TRUE(presenter->IsTorchOn());
    EXPECT_TRUE(presenter->IsMachineActive()) << "a lit torch is left burning on leaving";

    ASSERT_TRUE(presenter->SetTorch(!presenter->IsTorchOn()));
    ASSERT_TRUE(Eventually([&] { return !simulator->Snapshot().torchOn; })) << "the toggle cannot put the torch out";
    // The board's arc report follows at its next status poll.
    EXPECT_TRUE(Eventually([&] { return !presenter->IsTorchOn(); }));

    // Lit again, then left: put out before the link closes.
    ASSERT_TRUE(presenter->SetTorch(true));
    ASSERT_TRUE(Eventually([&] { return simulator->Snapshot().torchOn; }));
    EXPECT_TRUE(presenter->StopMachineForExit());
    EXPECT_TRUE(BoardAtRest());
    EXPECT_TRUE(Eventually([&] { return !presenter->IsTorchOn(); }));
}

// A load asked for during a cut is refused with its reason; the program being
// cut, its origin and the cut itself go on unchanged.
TEST_F(Safety, LoadingDuringACutIsRefusedAndKeepsTheProgramAndItsOrigin) {
    ASSERT_NO_FATAL_FAILURE(Cutting());
    presenter->LoadProgram(other.string(), 0);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0], Translate("msgLoadWhileRunning"));
    EXPECT_EQ(presenter->GetProgramFileName(), longCut.string());
    EXPECT_TRUE(presenter->IsOriginSet()) << "the status line would ask for the origin during the cut";
    EXPECT_EQ(presenter->GetMotionState(), static_cast<int32_t>(MotionStates::Execute));
    EXPECT_TRUE(simulator->Snapshot().torchOn);

    presenter->CmdStop();
    ASSERT_TRUE(Eventually([&] { return presenter->IsIdle() && BoardAtRest(); }));
    ASSERT_TRUE(LoadAndAwait(other.string()));
    EXPECT_EQ(view.errors.size(), 1u) << view.errors.back();
    EXPECT_EQ(presenter->GetProgramFileName(), other.string());
}

// A save that fails says why: refused while the machine cuts (wait for it),
// or the disk refused the file (free the disk). The operator had one text for
// both.
TEST_F(Safety, AFailedSaveSaysWhetherTheMachineRunsOrTheDiskIsFull) {
    const std::string saved = (fs::path(scratch) / "saved.nc").string();
    ASSERT_NO_FATAL_FAILURE(Cutting());
    EXPECT_FALSE(presenter->SaveWork());
    EXPECT_EQ(presenter->SaveFailureText(), Translate("saveRefusedRunning"));
    EXPECT_FALSE(presenter->SaveProgram(saved));
    EXPECT_EQ(presenter->SaveFailureText(), Translate("saveRefusedRunning"));

    presenter->CmdStop();
    ASSERT_TRUE(Eventually([&] { return presenter->IsIdle() && BoardAtRest(); }));
    const std::string diskFull = std::string(Translate("saveNotWritten")) + "\n";
    {
        platform::ScopedSaveFailure full(16);
        // The work is written beside the window and says how it went there.
        view.errors.clear();
        EXPECT_TRUE(presenter->SaveWork());
        ASSERT_TRUE(Eventually([&] {
            presenter->Update();
            return !presenter->IsWorkSaveRunning() && !view.errors.empty();
        }));
        std::string text = view.errors.back();
        EXPECT_EQ(text.rfind(GetErrorCodeText(ecWorkSaveError) + "\n" + diskFull, 0), 0u) << text;
        EXPECT_NE(text.find(std::strerror(ENOSPC)), std::string::npos) << text;
        // So is the program.
        view.errors.clear();
        EXPECT_TRUE(presenter->SaveProgram(saved));
        ASSERT_TRUE(FramesWhile([&] { return presenter->IsProgramSaveRunning(); }));
        ASSERT_FALSE(view.errors.empty());
        text = view.errors.back();
        EXPECT_EQ(text.rfind(GetErrorCodeText(ecSaveFile) + "\n" + diskFull, 0), 0u) << text;
        EXPECT_NE(text.find(std::strerror(ENOSPC)), std::string::npos) << text;
        EXPECT_NE(text.find(saved), std::string::npos) << text;
    }
    view.errors.clear();
    EXPECT_TRUE(presenter->SaveProgram(saved));
    ASSERT_TRUE(FramesWhile([&] { return presenter->IsProgramSaveRunning(); }));
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    EXPECT_TRUE(fs::exists(saved));
}

// An origin asked for while a jog key is held is refused, and the refusal
// changes nothing: the point a stopped run resumes from stays.
TEST_F(Safety, AnOriginRefusedWhileAJogKeyIsHeldKeepsThePointToResumeFrom) {
    const Position offset = params->ProgramOffset.Get();
    {
        auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
        params->StopPosition.Set(Position(40, 30, 0, 0, 0, 0));
        params->StopPositionState.Set(static_cast<uint32_t>(StopPositionStates::UserStop));
    }
    ASSERT_TRUE(presenter->CmdJog(1, JogDirection::Plus, false));
    ASSERT_TRUE(Eventually([&] { return presenter->Controller().PendingAsks() == 0; }));
    ASSERT_EQ(presenter->GetMotionState(), static_cast<int32_t>(MotionStates::Jog));
    presenter->CmdSetProgramZero(59, true);
    EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
    EXPECT_EQ(params->StopPosition.Get(), Position(40, 30, 0, 0, 0, 0));
    EXPECT_EQ(params->ProgramOffset.Get(), offset);
    EXPECT_FALSE(view.errors.empty()) << "the refusal is not shown";
    EXPECT_TRUE(presenter->CmdJogOff(1));
    EXPECT_TRUE(FramesWhile([&] { return presenter->GetMotionState() != static_cast<int32_t>(MotionStates::Idle); }));
}

// The origin goes to the board for as long as the link takes: the command
// only asks, and the origin counts as set once the board has confirmed it.
// One the board never confirms is shown refused, counts as not set and stays
// to be sent again. Both moved the origin, and with it went the point a
// stopped run would resume from.
TEST_F(Safety, AnOriginCountsAsSetOnlyOnceTheBoardConfirmsIt) {
    struct Case {
        const char* name;
        int lost;  // the upload's requests lost on their way to the board
        bool taken;
        float x;   // where the tool stands
    };
    // The link tries each request three times.
    const Case cases[] = {{"confirmed at the third try", 2, true, 100.0f}, {"never confirmed", 3, false, 150.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(presenter->Controller().SetPosition(Position(c.x, 80, 0, 0, 0, 0)));
        ASSERT_TRUE(Eventually([&] { return params->MachineCoordinate.Get().x == c.x; }));
        {
            auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
            params->StopPosition.Set(Position(40, 30, 0, 0, 0, 0));
            params->StopPositionState.Set(static_cast<uint32_t>(StopPositionStates::UserStop));
        }
        view.errors.clear();
        simulator->LoseRequestsOf(CommandCode::SetParameters, c.lost);
        presenter->CmdSetProgramZero(59, true);
        presenter->SetOriginSet(true);  // as the view does after every set-origin
        EXPECT_TRUE(presenter->IsBoardCommandPending()) << "the command waited for the board";
        EXPECT_FALSE(presenter->IsOriginSet()) << "set before the board confirmed it";
        ASSERT_TRUE(AwaitBoardCommands());
        EXPECT_EQ(presenter->IsOriginSet(), c.taken);
        if (c.taken)
            EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        else
            EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecControllerError)});
        EXPECT_EQ(params->ProgramOffset.Get(), Position(c.x, 80, 0, 0, 0, 0));
        EXPECT_EQ(params->ProgramOffset.modified.load(), !c.taken) << "confirmed, or still to be sent";
        EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::None));
        // The read-out shows the tool at the new origin.
        EXPECT_TRUE(Eventually([&] { return params->CurrentPosition.Get().x == 0.0f; }));
    }
}

// A held jog key that reaches the table's edge is stopped there, and the
// operator is told which axis stopped at which edge.
TEST_F(Safety, AJogStoppedAtTheTableEdgeIsShown) {
    params->TableSize.Set(Point{340.0f, 2000.0f});
    ASSERT_TRUE(presenter->Controller().SetPosition(Position(300, 0, 0, 0, 0, 0)));
    ASSERT_TRUE(Eventually([&] { return params->MachineCoordinate.Get().x == 300.0f; }));
    view.errors.clear();
    ASSERT_TRUE(presenter->CmdJog(0, JogDirection::Plus, true));
    ASSERT_TRUE(Eventually([&] { return presenter->Controller().PendingAsks() == 0; }));
    // Until the jog ends or the board passes the edge, at most a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    EXPECT_TRUE(FramesWhile([&] {
        return std::chrono::steady_clock::now() < deadline && simulator->Snapshot().position.x <= 340.01f &&
               presenter->GetMotionState() != static_cast<int32_t>(MotionStates::Idle);
    }));
    (void)presenter->CmdJogOff(0);
    EXPECT_LE(simulator->Snapshot().position.x, 340.01f);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(presenter->GetLastErrorCode(), ecSoftLimitXFault);
    EXPECT_NE(view.errors.front().find("340"), std::string::npos) << view.errors.front();
}

// A jog refused at the table's edge, then a command refused because the torch
// is lit by hand: the command's refusal is told for what it was, never with
// the jog's edge (a move on the table reported as passing X's limit of 0).
TEST_F(Safety, ARefusalIsToldWithItsOwnReasonNotAnEarlierJogs) {
    struct Case {
        const char* name;
        std::function<void()> ask;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"a move to", [&] { presenter->CmdMoveTo(Position(100, 100, 0, 0, 0, 0)); },
         {GetErrorCodeText(ecControllerError)}},
        {"the go to origin", [&] { presenter->CmdGoToOrigin(); }, {GetErrorCodeText(ecControllerError)}},
        // The manual-cut window tells only a refusal at a limit.
        {"a manual cut", [&] { (void)presenter->CmdManualCut(Position(100, 100, 0, 0, 0, 0)); }, {}},
    };
    ASSERT_TRUE(presenter->Controller().SetPosition(Position(0, 100, 0, 0, 0, 0)));
    ASSERT_TRUE(Eventually([&] { return params->MachineCoordinate.Get().x == 0.0f; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
        // Towards X's edge at 0, where the tool stands: not started.
        ASSERT_TRUE(presenter->CmdJog(0, JogDirection::Minus, false));
        ASSERT_TRUE(FramesWhile([&] { return presenter->Controller().PendingAsks() != 0 || !presenter->IsIdle(); }));
        ASSERT_TRUE(presenter->SetTorch(true)) << (view.errors.empty() ? "" : view.errors.back());
        ASSERT_TRUE(Eventually([&] { return simulator->Snapshot().torchOn; }));
        presenter->Update();
        view.errors.clear();
        c.ask();
        ASSERT_TRUE(AwaitBoardCommands());
        EXPECT_EQ(view.errors, c.told);
        ASSERT_TRUE(presenter->SetTorch(false));
        ASSERT_TRUE(FramesWhile([&] { return simulator->Snapshot().torchOn || presenter->IsTorchOn(); }));
    }
}

// A jog key pressed and let go of just as a program jog's key goes up: the
// program jog's stop counts as the operator's, and the key jog is done once
// the board has come to rest, not refused for the program jog still ending.
TEST_F(Safety, AJogAskedAsAProgramJogEndsIsDoneOnceTheBoardRests) {
    ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
    ASSERT_TRUE(LoadAndAwait(longCut.string()));
    presenter->CmdSetProgramZero(59, true);
    ASSERT_TRUE(presenter->CmdProgramJogOn(false));
    ASSERT_TRUE(Eventually([&] { return !simulator->Snapshot().idle; })) << "the program jog never moved";
    const size_t before = simulator->Records().size();
    ASSERT_TRUE(presenter->CmdProgramJogOff());
    // Still Execute while the board brakes, or already done: either way taken.
    // The key is held until its jog has gone out: one let go of while its
    // press still waits withdraws the press.
    EXPECT_TRUE(presenter->CmdJog(1, JogDirection::Plus, false));
    const auto jogStarts = [&] {
        const std::vector<boardsim::BoardRecord> all = simulator->Records();
        return std::count_if(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                             [](const boardsim::BoardRecord& r) { return r.code == CommandCode::JogOn; });
    };
    EXPECT_TRUE(FramesWhile([&] { return jogStarts() == 0; })) << "the key jog was not done";
    EXPECT_TRUE(presenter->CmdJogOff(1));
    ASSERT_TRUE(FramesWhile([&] { return presenter->Controller().PendingAsks() != 0; }));
    EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
    EXPECT_EQ(jogStarts(), 1) << "the key jog was not done once";
    EXPECT_TRUE(FramesWhile([&] { return !BoardAtRest() || !presenter->IsIdle(); }));
}

// A press of start from the program's beginning, or from a point on the long
// cut (the stop position, the point nearest the tool).
struct StartPress {
    const char* name;
    std::optional<Position> from;
};
const StartPress kStartPresses[] = {
    {"FromTheBeginning", std::nullopt},
    {"FromAPoint", Position(400, 0, 0, 0, 0, 0)},
};

const Position* PressedAt(const StartPress& press) { return press.from ? &*press.from : nullptr; }

// The path of a press of start is made beside the window: the press itself
// sends nothing and leaves the controller idle, and the run follows in a
// later frame. The whole start once ran inside the press, holding the
// window for seconds on a large program; a start from a point still did.
TEST_F(Safety, ACycleStartIsPreparedBesideTheWindowAndRunsInALaterFrame) {
    ASSERT_TRUE(LoadAndAwait(longCut.string()));
    presenter->CmdSetProgramZero(59, true);
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsOriginSet());
    const Position offset = params->ProgramOffset.Get();
    for (const StartPress& press : kStartPresses) {
        SCOPED_TRACE(press.name);
        ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
        presenter->CmdCycleStart(PressedAt(press));
        EXPECT_EQ(presenter->Controller().CurrentStateId(), MotionStates::Idle);
        EXPECT_TRUE(presenter->IsCycleStartPrepared());
        // A second press meanwhile changes nothing.
        presenter->CmdCycleStart(PressedAt(press));
        int frames = 0;
        ASSERT_TRUE(FramesWhile([&] {
            ++frames;
            return presenter->IsCycleStartPrepared();
        }));
        EXPECT_GE(frames, 1);
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        EXPECT_EQ(presenter->Controller().CurrentStateId(), MotionStates::Execute);
        ASSERT_TRUE(Eventually([&] { return simulator->Snapshot().torchOn; })) << "the torch was never lit";
        // From the point on: the cut before it is not made again.
        if (press.from) {
            EXPECT_GE(simulator->Snapshot().position.x, offset.x + press.from->x - 0.01f);
        }
        presenter->CmdStop();
        ASSERT_TRUE(Eventually([&] { return BoardAtRest(); }));
    }
}

// What comes while the start is prepared gives it up: nothing of the run
// reaches the board, which stays stopped and unlit, nothing is said of a
// start the operator gave up, and the point a stopped run resumes from
// stays. A start that runs in the press could not be given up: its first
// moves were on their way before the stop.
class SafetyStart : public Safety, public testing::WithParamInterface<StartPress> {};

TEST_P(SafetyStart, AStopALostLinkAChangeOrTheProgramEndingWhileAStartIsPreparedGiveItUp) {
    ASSERT_TRUE(LoadAndAwait(longCut.string()));
    presenter->CmdSetProgramZero(59, true);
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsOriginSet());
    struct Case {
        const char* name;
        std::function<void()> act;
        bool quiet;  // nothing is said
    };
    const Case cases[] = {
        {"stop", [&] { presenter->CmdStop(); }, true},
        {"parts reset", [&] { presenter->ResetParts(); }, true},
        {"lost link",
         [&] {
             simulator->SetLinkLost(true);
             ASSERT_TRUE(Eventually([&] { return !presenter->IsConnected(); }, 60000));
         },
         false},
        // Last: no start is taken after it.
        {"the program ends", [&] { presenter->Controller().RefuseStarts(); }, true},
    };
    const Position resumeAt(400, 0, 0, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
        {
            auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
            params->StopPosition.Set(resumeAt);
            params->StopPositionState.Set(static_cast<uint32_t>(StopPositionStates::UserStop));
        }
        view.errors.clear();
        const size_t before = simulator->Records().size();
        presenter->CmdCycleStart(PressedAt(GetParam()));
        // As the view follows a press it was not told was refused.
        presenter->SetStopPositionState(static_cast<int32_t>(StopPositionStates::None));
        presenter->SetStatusLight(3);
        c.act();
        ASSERT_TRUE(FramesWhile([&] { return presenter->IsCycleStartPrepared() || presenter->IsProgramRebuildPending(); }));
        PollTurns(3);
        EXPECT_NE(presenter->Controller().CurrentStateId(), MotionStates::Execute);
        if (c.quiet) {
            EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        }
        EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
        EXPECT_EQ(params->StopPosition.Get(), resumeAt);
        const std::vector<boardsim::BoardRecord> records = simulator->Records();
        for (size_t i = before; i < records.size(); ++i) {
            EXPECT_NE(records[i].code, CommandCode::MoveTo);
            EXPECT_NE(records[i].code, CommandCode::ArcTo);
        }
        EXPECT_TRUE(BoardAtRest());
        if (!presenter->IsConnected()) {
            simulator->SetLinkLost(false);
            ASSERT_TRUE(Eventually([&] { return presenter->Controller().LinkReturns() > 0; }));
            // The frames that tell of the board's return.
            for (int frame = 0; frame < 10; ++frame)
                presenter->Update();
            presenter->CmdReset();
            ASSERT_TRUE(AwaitBoardCommands());
            ASSERT_TRUE(presenter->IsConnected());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, SafetyStart, testing::ValuesIn(kStartPresses),
                         [](const testing::TestParamInfo<StartPress>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace presenter_test
