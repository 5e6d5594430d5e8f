// Jogs over a link that loses datagrams, as the window makes them: the
// window's frames keep coming while the board is asked, and every jog the
// operator let go of stops. A jog's press once exchanged with the board on
// the window's thread (a restart check, the start and its status reads),
// and at this loss held the window, and with it the release, for seconds.
// The other commands that talk to the board are only asked in a frame too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/PresenterFixture.h"

namespace presenter_test {
namespace {

using Clock = std::chrono::steady_clock;

// The longest a frame may take on the window's own thread.
constexpr auto kFrameBound = std::chrono::milliseconds(50);

class JogFrames : public LossyLinkTest {
protected:
    // One frame: what the operator did in it, then the presenter's update,
    // timed on this thread. The longest is kept.
    void Frame(const std::function<void()>& input = {}) {
        const Clock::time_point start = Clock::now();
        if (input)
            input();
        presenter->Update();
        longest = std::max(longest, Clock::now() - start);
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Frames until done holds; false if it still does not after a minute.
    bool FramesUntil(const std::function<bool()>& done) {
        const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            Frame();
        }
        return true;
    }
    bool AtRest() {
        return simulator->Snapshot().idle && presenter->Controller().PendingAsks() == 0 &&
               presenter->GetMotionState() == static_cast<int32_t>(MotionStates::Idle);
    }

    // Every answer 120 ms late and a fifth of them lost, the frames counted
    // from here; the window's lock takes so far.
    uint32_t SlowLossyAnswersFromHere() {
        boardsim::NetworkFaults faults;
        faults.loss = 0.2;
        faults.seed = 73;
        faults.delay = 1.0;
        faults.delayMs = 120;
        simulator->SetNetworkFaults(faults);
        longest = {};
        frames = 0;
        return presenter->Controller().WindowLockTakes();
    }

    // A clean link again with nothing left asked, and a board a case lost on
    // the way taken up again for the next.
    void CleanLinkAgain() {
        simulator->SetNetworkFaults({});
        ASSERT_TRUE(FramesUntil([&] { return presenter->Controller().PendingAsks() == 0; }));
        if (!presenter->IsConnected()) {
            presenter->CmdReset();
            ASSERT_TRUE(FramesUntil([&] { return !presenter->IsBoardCommandPending(); }));
            ASSERT_TRUE(presenter->IsConnected());
        }
    }

    Clock::duration longest{};
    int frames = 0;
};

TEST_F(JogFrames, JogsAtATwentyPercentLossHoldNoFrameAndStopOnRelease) {
    boardsim::NetworkFaults faults;
    faults.loss = 0.2;
    faults.seed = 62;
    simulator->SetNetworkFaults(faults);

    // A held key (the board moves before the release), then a tap (the
    // release may come while the press is still being asked), for each of
    // a key and the pad.
    const float pad[6] = {0.5f, 0, 0, 0, 0, 0};
    const float padOff[6] = {};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "held" : "tap");
        ASSERT_TRUE(FramesUntil([&] { return AtRest(); })) << "not at rest before the press";
        Frame([&] { EXPECT_TRUE(presenter->CmdJog(0, JogDirection::Plus, false)); });
        if (round == 0) {
            EXPECT_TRUE(FramesUntil([&] { return !simulator->Snapshot().idle; })) << "X never moved";
        }
        Frame([&] { EXPECT_TRUE(presenter->CmdJogOff(0)); });
        EXPECT_TRUE(FramesUntil([&] { return AtRest(); })) << "X ran on after the release";

        Frame([&] { EXPECT_TRUE(presenter->CmdJogAxes(1, pad)); });
        if (round == 0) {
            EXPECT_TRUE(FramesUntil([&] { return !simulator->Snapshot().idle; })) << "the pad never moved X";
        }
        Frame([&] { EXPECT_TRUE(presenter->CmdJogAxes(1, padOff)); });
        EXPECT_TRUE(FramesUntil([&] { return AtRest(); })) << "X ran on after the pad's release";
    }
    EXPECT_EQ(presenter->Controller().CurrentStateId(), MotionStates::Idle);
    std::printf("%d frames, the longest %.1f ms\n", frames, std::chrono::duration<double, std::milli>(longest).count());
    EXPECT_LE(longest, kFrameBound) << "the longest of " << frames << " frames took "
                                    << std::chrono::duration<double, std::milli>(longest).count() << " ms";
}

// Five taps of a jog key while every answer comes late and a fifth of the
// datagrams are lost: the board rests after the last release, and so does
// the controller, which then takes a program jog. Each press cost the line
// a start's exchanges even when its key had been let go of already: the
// presses fell behind the keys, and 3 s after the last release the
// controller was still in Jog, refusing the program jogs after it.
TEST_F(JogFrames, JogTapsAtSlowLossyAnswersLeaveTheControllerIdleForAProgramJog) {
    const std::filesystem::path program = std::filesystem::path(scratch) / "square.nc";
    std::ofstream(program) << "G21 G90\nG00 X0 Y0\nM3\nG01 X300 Y0\nG01 X300 Y300\nG01 X0 Y300\nG01 X0 Y0\nM5\nM30\n";
    presenter->LoadProgram(program.string(), 0);
    ASSERT_TRUE(FramesUntil([&] { return !presenter->IsProgramLoadRunning(); }));
    Frame([&] { presenter->CmdSetProgramZero(59, true); });
    ASSERT_TRUE(FramesUntil([&] { return !presenter->IsBoardCommandPending(); }));
    ASSERT_TRUE(presenter->IsOriginSet());
    ASSERT_TRUE(FramesUntil([&] { return AtRest(); }));

    (void)SlowLossyAnswersFromHere();
    const auto framesFor = [&](std::chrono::milliseconds span) {
        const Clock::time_point until = Clock::now() + span;
        while (Clock::now() < until)
            Frame();
    };
    for (int tap = 0; tap < 5; ++tap) {
        Frame([&] { EXPECT_TRUE(presenter->CmdJog(0, JogDirection::Plus, false)); });
        framesFor(std::chrono::milliseconds(300));
        Frame([&] { EXPECT_TRUE(presenter->CmdJogOff(0)); });
        framesFor(std::chrono::milliseconds(300));
    }
    framesFor(std::chrono::seconds(3));
    EXPECT_TRUE(simulator->Snapshot().idle) << "X ran on after the last release";
    EXPECT_EQ(presenter->Controller().CurrentStateId(), MotionStates::Idle);

    // The program jog is taken: the controller runs it.
    Frame([&] { EXPECT_TRUE(presenter->CmdProgramJogOn(true)); });
    const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until && presenter->Controller().CurrentStateId() != MotionStates::Execute)
        Frame();
    EXPECT_EQ(presenter->Controller().CurrentStateId(), MotionStates::Execute) << "the program jog was not taken";
    Frame([&] { EXPECT_TRUE(presenter->CmdProgramJogOff()); });
    simulator->SetNetworkFaults({});
    Frame([&] { presenter->CmdStop(); });
    EXPECT_TRUE(FramesUntil([&] { return AtRest(); }));
}

// The operator's commands that talk to the board, each given in a frame
// while every answer comes late (yet within the link's time-out): the
// command never waits for the board, and is done after. A stop once ran
// its exchanges on the window's thread and then waited up to a second for
// the board to come to rest.
TEST_F(JogFrames, DirectCommandsAtSlowAnswersNeverWaitForTheBoardAndAreDoneAfter) {
    struct Case {
        const char* name;
        std::function<void()> before;  // at full speed, before the answers slow down
        std::function<void()> command;
        std::function<bool()> done;
    };
    const auto moving = [&] {
        ASSERT_TRUE(FramesUntil([&] { return !simulator->Snapshot().idle; })) << "the board never moved";
    };
    const Case cases[] = {
        {"a stop of a jog",
         [&] {
             ASSERT_TRUE(presenter->CmdJog(0, JogDirection::Plus, false));
             moving();
         },
         [&] { presenter->CmdStop(); }, [&] { return AtRest(); }},
        {"the torch lit by hand", [] {}, [&] { EXPECT_TRUE(presenter->SetTorch(true)); },
         [&] { return simulator->Snapshot().torchOn && presenter->IsTorchOn(); }},
        {"the torch put out by hand", [] {}, [&] { EXPECT_TRUE(presenter->SetTorch(false)); },
         [&] { return !simulator->Snapshot().torchOn && !presenter->IsTorchOn() && AtRest(); }},
        {"the origin set at the tool", [] {}, [&] { presenter->CmdSetProgramZero(59, true); },
         [&] { return presenter->IsOriginSet() && params->ProgramOffset.Get().x == params->MachineCoordinate.Get().x; }},
    };
    params->TorchSpindleOutput.Set(OutputPin());
    presenter->ApplyParameters();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulator->SetNetworkFaults({});
        ASSERT_TRUE(FramesUntil([&] { return presenter->Controller().PendingAsks() == 0; }));
        c.before();
        boardsim::NetworkFaults slow;
        slow.delay = 1.0;
        slow.delayMs = 120;
        simulator->SetNetworkFaults(slow);
        Clock::duration took{};
        Frame([&] {
            const Clock::time_point asked = Clock::now();
            c.command();
            took = Clock::now() - asked;
        });
        EXPECT_LE(took, kFrameBound) << "the command took " << std::chrono::duration<double, std::milli>(took).count()
                                     << " ms";
        EXPECT_TRUE(FramesUntil(c.done)) << "never done";
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    }
}

// A start and the run it makes while every answer comes late and a fifth of
// the datagrams are lost, with a change of the program (a kerf) waiting for
// the run's end: the window never takes the controller's lock, which the
// poll holds through each exchange, and no frame waits for the board. The
// start was once put in place on the window's thread under that lock, and
// each frame of the run asked under it whether the run was still underway:
// each waited out the poll's turn, a third of a second here.
TEST_F(JogFrames, AStartAndARunWithAChangeWaitingAtSlowLossyAnswersHoldNoFrame) {
    const std::filesystem::path program = std::filesystem::path(scratch) / "long.nc";
    std::ofstream(program) << "G21 G90\nG00 X0 Y0\nM3\nG01 X600 Y0 F600\nM5\nM30\n";
    presenter->LoadProgram(program.string(), 0);
    ASSERT_TRUE(FramesUntil([&] { return !presenter->IsProgramLoadRunning(); }));
    Frame([&] { presenter->CmdSetProgramZero(59, true); });
    ASSERT_TRUE(FramesUntil([&] { return !presenter->IsBoardCommandPending(); }));
    ASSERT_TRUE(presenter->IsOriginSet());
    params->KerfEnable.Set(true);

    const uint32_t takesBefore = SlowLossyAnswersFromHere();
    Frame([&] { presenter->CmdCycleStart(nullptr); });
    ASSERT_TRUE(FramesUntil([&] { return !presenter->IsCycleStartPrepared(); }));
    ASSERT_EQ(presenter->Controller().CurrentStateId(), MotionStates::Execute);
    Frame([&] { presenter->SetKerf(1.0f); });
    ASSERT_TRUE(presenter->IsProgramRebuildPending());
    const Clock::time_point until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until && presenter->Controller().CurrentStateId() == MotionStates::Execute)
        Frame();
    EXPECT_EQ(presenter->Controller().WindowLockTakes(), takesBefore) << "the window took the controller's lock";
    EXPECT_GE(frames, 20);
    EXPECT_LE(longest, kFrameBound) << "the longest of " << frames << " frames took "
                                    << std::chrono::duration<double, std::milli>(longest).count() << " ms";
    simulator->SetNetworkFaults({});
    Frame([&] { presenter->CmdStop(); });
    EXPECT_TRUE(FramesUntil([&] { return AtRest() && !presenter->IsProgramRebuildPending(); }));
}

// A restore of saved work whose settings the board is slow to confirm: the
// job is put in place in a frame, and its settings and origin go to the
// board behind it. The frame once made that upload itself, and with it
// waited out every lost request. The origin stays the restored one only
// when the board took it.
class RestoreFrames : public JogFrames {
protected:
    void SetUp() override {
        JogFrames::SetUp();
        before = std::filesystem::current_path();
        std::filesystem::current_path(scratch);  // where the work file is kept
    }
    void TearDown() override {
        std::filesystem::current_path(before);
        JogFrames::TearDown();
    }
    // Saves the job shown with its origin set (a restore keeps an origin
    // only then) and the given offset as that origin.
    void SaveWorkWithItsOrigin(const Position& origin) {
        Frame([&] { presenter->CmdSetProgramZero(59, true); });
        ASSERT_TRUE(FramesUntil([&] { return !presenter->IsBoardCommandPending(); }));
        ASSERT_TRUE(presenter->IsOriginSet());
        params->ProgramOffset.Set(origin);
        ASSERT_TRUE(presenter->SaveWork());
    }
    std::filesystem::path before;
};

// A save of the work pressed while a program jog or a start asked before it
// waits for the poll writes nothing until the poll has carried it out: the
// jog or the start makes again the cut path the save writes. The poll is
// held here from the press of the jog or the start to well after the save's.
TEST_F(RestoreFrames, AWorkSaveWritesNothingWhileAJogOrAStartAskedBeforeItWaits) {
    const std::filesystem::path program = std::filesystem::path(scratch) / "square.nc";
    const std::filesystem::path work = std::filesystem::path(scratch) / "work.zuwf";
    std::ofstream(program) << "G21 G90\nG00 X0 Y0\nM3\nG01 X0 Y60\nG01 X60 Y60\nG01 X60 Y0\nG01 X0 Y0\nM5\nM30\n";
    presenter->LoadProgram(program.string(), 0);
    ASSERT_TRUE(FramesUntil([&] { return !presenter->IsProgramLoadRunning() && AtRest(); }));
    struct Case {
        const char* what;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"a program jog", [&] { ASSERT_TRUE(presenter->CmdProgramJogOn(false)); }},
        {"a start", [&] { presenter->CmdCycleStart(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(work);
        {
            auto poll = MotionControllerTestAccess::Lock(presenter->Controller());
            c.ask();
            Frame();
            ASSERT_TRUE(presenter->SaveWork());
            const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
            while (Clock::now() < until && !std::filesystem::exists(work))
                Frame();
            EXPECT_FALSE(std::filesystem::exists(work));
        }
        // Whether the save follows or is refused for the run it followed.
        ASSERT_TRUE(FramesUntil([&] { return !presenter->IsWorkSaveRunning() && !presenter->IsCycleStartPrepared(); }));
        presenter->CmdStop();
        (void)presenter->CmdProgramJogOff();
        ASSERT_TRUE(FramesUntil([&] { return AtRest(); }));
        view.errors.clear();
    }
}

TEST_F(RestoreFrames, ARestoreSlowToConfirmHoldsNoFrameAndKeepsItsOriginOnlyWhenTheBoardTookIt) {
    struct Case {
        const char* name;
        bool refused;  // the board refuses the restored settings
        ErrorCode said;
        float x;  // the origin after it
    };
    const Case cases[] = {{"taken", false, ecWorkRestored, 200.0f}, {"refused", true, ecWorkNotRestored, 10.0f}};
    ASSERT_NO_FATAL_FAILURE(SaveWorkWithItsOrigin(Position(200, 300, 0, 0, 0, 0)));
    ASSERT_TRUE(FramesUntil([&] { return !presenter->IsWorkSaveRunning(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(presenter->Controller().SetProgramOffset(Position(10, 20, 0, 0, 0, 0)));
        presenter->SetOriginSet(false);
        view.errors.clear();
        if (c.refused)
            simulator->WithMachine(
                [](boardsim::BoardMachine& m) { m.RefuseNext(CommandCode::SetParameters, boardsim::BoardStatus::Refused, 1); });
        longest = {};
        simulator->LoseRequestsOf(CommandCode::SetParameters, 2);
        Frame([&] { EXPECT_TRUE(presenter->LoadWork()); });
        ASSERT_TRUE(FramesUntil([&] { return !presenter->IsWorkRestoreRunning(); }));
        EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(c.said)});
        EXPECT_EQ(params->ProgramOffset.Get().x, c.x);
        EXPECT_EQ(presenter->IsOriginSet(), !c.refused);
        EXPECT_LE(longest, kFrameBound) << "the longest of the restore's frames took "
                                        << std::chrono::duration<double, std::milli>(longest).count() << " ms";
    }
}

// A restore on a link that loses, corrupts and duplicates datagrams, and
// against a board that keeps refusing the settings: the message says what
// became of the origin, the origin shown is then the one the board holds,
// and the machine stays at rest and unlit.
TEST_F(RestoreFrames, ARestoreOnABadLinkOrARefusingBoardShowsTheOriginTheBoardHolds) {
    struct Case {
        const char* name;
        boardsim::NetworkFaults faults;
        int refusals;  // of the settings uploads, from the restore on
    };
    const auto bad = [](uint32_t seed) {
        boardsim::NetworkFaults faults;
        faults.loss = 0.15;
        faults.corruption = 0.05;
        faults.duplication = 0.15;
        faults.seed = seed;
        return faults;
    };
    // The refusals last: they outlast the test.
    const Case cases[] = {{"bad link, first seed", bad(621), 0},
                          {"bad link, second seed", bad(622), 0},
                          {"bad link, third seed", bad(623), 0},
                          {"every upload refused", {}, 1000}};
    const auto boardOriginX = [&] {
        const auto bytes = simulator->WithMachine(
            [&](boardsim::BoardMachine& m) { return m.Parameter(static_cast<uint32_t>(params->ProgramOffset.id)); });
        float x = 0.0f;
        if (bytes && bytes->size() >= sizeof x)
            std::memcpy(&x, bytes->data(), sizeof x);
        return x;
    };
    ASSERT_NO_FATAL_FAILURE(SaveWorkWithItsOrigin(Position(200, 300, 0, 0, 0, 0)));
    ASSERT_TRUE(FramesUntil([&] { return !presenter->IsWorkSaveRunning(); }));
    const std::string restoredText = GetErrorCodeText(ecWorkRestored);
    const std::string notRestoredText = GetErrorCodeText(ecWorkNotRestored);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulator->SetNetworkFaults({});
        ASSERT_TRUE(presenter->Controller().SetProgramOffset(Position(10, 20, 0, 0, 0, 0)));
        ASSERT_EQ(boardOriginX(), 10.0f);
        presenter->SetOriginSet(false);
        view.errors.clear();
        if (c.refusals > 0)
            simulator->WithMachine([&](boardsim::BoardMachine& m) {
                m.RefuseNext(CommandCode::SetParameters, boardsim::BoardStatus::Refused, c.refusals);
            });
        simulator->SetNetworkFaults(c.faults);
        Frame([&] { EXPECT_TRUE(presenter->LoadWork()); });
        ASSERT_TRUE(FramesUntil([&] { return !presenter->IsWorkRestoreRunning(); }));
        simulator->SetNetworkFaults({});
        const bool restored = std::find(view.errors.begin(), view.errors.end(), restoredText) != view.errors.end();
        const bool refused = std::find(view.errors.begin(), view.errors.end(), notRestoredText) != view.errors.end();
        EXPECT_NE(restored, refused) << "the restore said both or neither";
        EXPECT_EQ(params->ProgramOffset.Get().x, restored ? 200.0f : 10.0f);
        EXPECT_EQ(presenter->IsOriginSet(), restored);
        if (restored || c.refusals > 0) {
            EXPECT_EQ(boardOriginX(), params->ProgramOffset.Get().x) << "the origin shown is not the board's";
        }
        if (c.refusals > 0) {
            EXPECT_FALSE(restored) << "restored on a board that refused it";
        }
        ASSERT_TRUE(FramesUntil([&] { return presenter->Controller().PendingAsks() == 0; }));
        const boardsim::BoardSnapshot board = simulator->Snapshot();
        EXPECT_TRUE(board.idle);
        EXPECT_FALSE(board.torchOn);
        // A link lost on the way is taken up again for the next case.
        if (!presenter->IsConnected()) {
            presenter->CmdReset();
            ASSERT_TRUE(FramesUntil([&] { return !presenter->IsBoardCommandPending(); }));
            ASSERT_TRUE(presenter->IsConnected());
        }
    }
}

// The program's installs (a load, a change, a restore), its rewind and its
// close while every answer comes late and a fifth of the datagrams are lost:
// each is made in a frame the poll has lent the program to, between its
// exchanges, and the window never takes the controller's lock, which the
// poll holds through each exchange. Each once took that lock on the window's
// thread and waited out the poll's turn, a third of a second here.
TEST_F(RestoreFrames, ProgramChangesAtSlowLossyAnswersTakeNoLockAndHoldNoFrame) {
    const std::filesystem::path first = std::filesystem::path(scratch) / "first.nc";
    const std::filesystem::path second = std::filesystem::path(scratch) / "second.nc";
    std::ofstream(first) << "G21 G90\nG00 X0 Y0\nM3\nG01 X60 Y0\nG01 X60 Y60\nG01 X0 Y60\nG01 X0 Y0\nM5\nM30\n";
    std::ofstream(second) << "G21 G90\nG00 X10 Y10\nM3\nG01 X50 Y10\nG01 X50 Y50\nG01 X10 Y10\nM5\nM30\n";
    presenter->LoadProgram(first.string(), 0);
    ASSERT_TRUE(FramesUntil([&] { return !presenter->IsProgramLoadRunning(); }));
    ASSERT_EQ(presenter->GetProgramFileName(), first.string());
    ASSERT_TRUE(presenter->SaveWork());
    ASSERT_TRUE(FramesUntil([&] { return !presenter->IsWorkSaveRunning(); }));
    params->KerfEnable.Set(true);
    // The program in place, as the window reads it: each load, change,
    // restore and close puts another there.
    const auto program = [&]() -> CncProgram& { return *presenter->Controller().LoadedProgram(); };

    struct Case {
        const char* name;
        std::function<void()> before;  // before the link slows down
        std::function<void()> command;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"a load", [] {}, [&] { presenter->LoadProgram(second.string(), 0); },
         [&] { return !presenter->IsProgramLoadRunning() && presenter->GetProgramFileName() == second.string(); }},
        {"a change of the kerf", [] {}, [&] { presenter->SetKerf(1.0f); },
         [&] { return !presenter->IsProgramRebuildPending() && program().kerf == 1.0f; }},
        {"a restore", [] {}, [&] { EXPECT_TRUE(presenter->LoadWork()); },
         [&] { return !presenter->IsWorkRestoreRunning() && presenter->GetProgramFileName() == first.string(); }},
        {"a rewind",
         [&] {
             auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
             presenter->Controller().Program().cursor = 3;
         },
         [&] { presenter->CmdRewind(); }, [&] { return !presenter->IsProgramRebuildPending() && program().cursor == 0; }},
        {"a close", [] {}, [&] { presenter->CloseProgram(); },
         [&] { return !presenter->IsProgramRebuildPending() && presenter->GetProgramFileName().empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(CleanLinkAgain());
        c.before();
        const uint32_t takesBefore = SlowLossyAnswersFromHere();
        Frame(c.command);
        EXPECT_TRUE(FramesUntil(c.done)) << "never done";
        EXPECT_EQ(presenter->Controller().WindowLockTakes(), takesBefore) << "the window took the controller's lock";
        EXPECT_LE(longest, kFrameBound) << "the longest of " << frames << " frames took "
                                        << std::chrono::duration<double, std::milli>(longest).count() << " ms";
        EXPECT_EQ(presenter->Controller().PendingAsks(), 0u) << "an ask of the window was left waiting";
    }
    simulator->SetNetworkFaults({});
}

// The plasma presenter whose changes of the program, once a test asks it,
// wait beside the window where they have read the program.
class HoldingPresenter : public ZuRirovoPresenter {
public:
    using ZuRirovoPresenter::ZuRirovoPresenter;
    // Called by each change queued from now on (GUI thread, as it is queued).
    std::function<void()> holdChange;

protected:
    std::function<void()> BeforeJobStep(JobStep step) const override {
        return step == JobStep::Rebuild ? holdChange : std::function<void()>();
    }
};

// Where a change waits until the test lets it go. A window that waits for
// the change would wait for ever: the change goes on by itself after a
// while, and the frame that waited shows it in its time.
class ChangeGate {
public:
    void HoldHere() {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(5), [this] { return open; });
    }
    bool AwaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), [this] { return entered; });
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

class WaitingPresses : public RestoreFrames {
protected:
    std::unique_ptr<ZuRirovoPresenter> MakePresenter(const ControllerTiming& timing) override {
        return std::make_unique<HoldingPresenter>(*params, timing);
    }
    HoldingPresenter& Holding() { return static_cast<HoldingPresenter&>(*presenter); }
    std::vector<PartTreeNode*> Parts() { return presenter->GetProcessedPartList()->SortedChildren(); }
    // The names of the parts switched off in a program.
    static std::set<std::string> OffNames(PartList& parts) {
        std::set<std::string> names;
        for (PartTreeNode* part : parts.SortedChildren())
            if (!part->IsEnabled())
                names.insert(part->name);
        return names;
    }
    // The work file as it was last written; fails the test when it does not read.
    std::unique_ptr<WorkRead> SavedWork() {
        auto saved = std::make_unique<WorkRead>();
        EXPECT_TRUE(MotionController::ReadWork((std::filesystem::path(scratch) / "work.zuwf").string(), *saved));
        return saved;
    }
};

// A save of the work or of the program, a restore, a close, a reset of the
// parts and a rewind pressed while a change of the program is made beside
// the window, at slow lossy answers: the press holds no frame, and is
// carried out once what was asked before it is in place, as it was when the
// press waited on the window's thread for every change, restore and save on
// the line (a change of a large program takes seconds), and for the poll to
// lend it the program (a turn, a third of a second here). A reset and a
// rewind wait for a save of the work pressed between: the file keeps the
// flags and the cursor of its press.
TEST_F(WaitingPresses, PressesBehindAChangeHoldNoFrameAndFollowIt) {
    const std::filesystem::path nest = std::filesystem::path(scratch) / "nest.nc";
    const std::filesystem::path savedProgram = std::filesystem::path(scratch) / "saved.nc";
    std::ofstream(nest) << "G21 G90\n"
                           "G00 X10 Y10\nM3\nG01 X40 Y10\nG01 X40 Y40\nG01 X10 Y40\nG01 X10 Y10\nM5\n"
                           "G00 X60 Y10\nM3\nG01 X90 Y10\nG01 X90 Y40\nG01 X60 Y40\nG01 X60 Y10\nM5\n"
                           "G00 X110 Y10\nM3\nG01 X140 Y10\nG01 X140 Y40\nG01 X110 Y40\nG01 X110 Y10\nM5\nM30\n";
    presenter->LoadProgram(nest.string(), 0);
    ASSERT_TRUE(FramesUntil([&] { return !presenter->IsProgramLoadRunning(); }));
    ASSERT_EQ(presenter->GetProgramFileName(), nest.string());
    ASSERT_EQ(Parts().size(), 3u);
    params->KerfEnable.Set(true);
    // The program in place, as the window reads it: each load, change,
    // restore and close puts another there.
    const auto program = [&]() -> CncProgram& { return *presenter->Controller().LoadedProgram(); };
    const std::string workSaved = GetErrorCodeText(ecWorkSaved);
    float workKerf = 0.0f;  // the kerf of the job the first case saves
    std::string unticked;

    struct Case {
        const char* name;
        float kerf;                    // the change held beside the window
        std::function<void()> before;  // at full speed, before the change
        bool saveFirst;                // a save of the work pressed after the change, before the press
        std::function<void()> press;
        std::function<bool()> done;
        std::function<void()> check;  // at full speed, once done
    };
    const Case cases[] = {
        {"a save of the work", 1.1f, [] {}, false, [&] { EXPECT_TRUE(presenter->SaveWork()); },
         [&] { return !presenter->IsWorkSaveRunning(); },
         [&] {
             const std::unique_ptr<WorkRead> saved = SavedWork();
             EXPECT_EQ(saved->program.kerf, 1.1f) << "the work was saved without the change";
             EXPECT_EQ(view.errors, std::vector<std::string>{workSaved});
             workKerf = saved->program.kerf;
         }},
        {"a save of the program", 1.2f, [] {}, false,
         [&] { EXPECT_TRUE(presenter->SaveProgram(savedProgram.string())); },
         [&] { return !presenter->IsProgramSaveRunning(); },
         [&] {
             EXPECT_TRUE(view.errors.empty()) << view.errors.front();
             MotionController::ProgramRead read;
             presenter->Controller().ReadProgram(savedProgram.string(), false, read, nullptr);
             ASSERT_TRUE(read.loaded);
             EXPECT_EQ(read.program.kerf, 1.2f) << "the program was saved without the change";
             EXPECT_EQ(read.program.processed.SortedChildren().size(), 3u);
         }},
        {"a restore", 1.3f, [] {}, false, [&] { EXPECT_TRUE(presenter->LoadWork()); },
         [&] { return !presenter->IsWorkRestoreRunning() && !presenter->IsProgramRebuildPending(); },
         [&] {
             EXPECT_EQ(program().kerf, workKerf) << "the change was put in place over the restored job";
             EXPECT_EQ(presenter->GetProgramFileName(), nest.string());
             EXPECT_EQ(Parts().size(), 3u);
         }},
        {"a reset of the parts", 1.4f,
         [&] {
             PartTreeNode& part = *Parts()[1];
             unticked = part.name;
             part.partEnabled.store(false);
             part.SetEnabled(false);
             presenter->RefreshDisplay();
         },
         true, [&] { presenter->ResetParts(); },
         [&] { return !presenter->IsWorkSaveRunning() && !presenter->IsProgramRebuildPending(); },
         [&] {
             EXPECT_TRUE(OffNames(program().processed).empty()) << "the parts were not reset";
             EXPECT_EQ(program().kerf, 1.4f);
             const std::unique_ptr<WorkRead> saved = SavedWork();
             EXPECT_EQ(OffNames(saved->program.processed), std::set<std::string>{unticked})
                 << "the file does not keep the parts of its press";
             EXPECT_EQ(saved->program.kerf, 1.4f);
         }},
        // The change puts the cursor back at the start: the file's cursor
        // is the rewind's business where no change comes first.
        {"a rewind", 1.5f, [] {}, true, [&] { presenter->CmdRewind(); },
         [&] { return !presenter->IsWorkSaveRunning() && !presenter->IsProgramRebuildPending(); },
         [&] {
             EXPECT_EQ(view.errors, std::vector<std::string>{workSaved}) << "the rewind was refused";
             EXPECT_EQ(program().Cursor(), 0);
             EXPECT_EQ(program().kerf, 1.5f);
             EXPECT_EQ(SavedWork()->program.kerf, 1.5f) << "the work was saved without the change";
         }},
        {"a close", 1.6f, [] {}, false, [&] { presenter->CloseProgram(); },
         [&] { return !presenter->IsProgramRebuildPending() && presenter->GetProgramFileName().empty(); },
         [&] {
             EXPECT_TRUE(Parts().empty()) << "the change was put in place over the closed program";
             EXPECT_TRUE(presenter->GetContours().empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(CleanLinkAgain());
        c.before();
        ASSERT_TRUE(FramesUntil([&] { return !presenter->IsProgramRebuildPending(); }));
        view.errors.clear();
        ChangeGate gate;
        Holding().holdChange = [&gate] { gate.HoldHere(); };
        presenter->SetKerf(c.kerf);
        Holding().holdChange = nullptr;
        ASSERT_TRUE(gate.AwaitEntered());

        const uint32_t takesBefore = SlowLossyAnswersFromHere();
        if (c.saveFirst)
            Frame([&] { EXPECT_TRUE(presenter->SaveWork()); });
        Frame(c.press);
        for (int held = 0; held < 20; ++held)
            Frame();
        EXPECT_FALSE(c.done()) << "done ahead of the change asked before it";
        gate.Open();
        EXPECT_TRUE(FramesUntil(c.done)) << "never done";
        std::printf("%s: %d frames, the longest %.1f ms\n", c.name, frames,
                    std::chrono::duration<double, std::milli>(longest).count());
        EXPECT_EQ(presenter->Controller().WindowLockTakes(), takesBefore) << "the window took the controller's lock";
        EXPECT_LE(longest, kFrameBound) << "the longest of " << frames << " frames took "
                                        << std::chrono::duration<double, std::milli>(longest).count() << " ms";
        EXPECT_EQ(presenter->Controller().PendingAsks(), 0u) << "an ask of the window was left waiting";
        simulator->SetNetworkFaults({});
        c.check();
    }
}

}  // namespace
}  // namespace presenter_test
