// What an operator does in a shift, through the plasma presenter, against the
// simulated board: start on a fresh database, load and close a program,
// import a drawing, reference, set the origin, start, hold, resume, stop and
// take the cut up again from where it stopped.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/PresenterFixture.h"
#include "core/Translation.h"
#include "support/ThreeSquares.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;

class RirovoFlow : public RirovoTest {
protected:
    void SetUp() override {
        RirovoTest::SetUp();
        presenter->SetRirovoView(&view);
        programs = fs::path(scratch) / "programs";
        fs::create_directories(programs);
        std::ofstream(programs / "squares.nc") << kThreeSquares;
        fs::copy_file(fs::path(ZU_TEST_DATA_DIR) / "parts" / "fuzz_dxf_import" / "lines_square.dxf",
                      programs / "square.dxf");
    }

    // A plasma table that cuts without sensing the plate, on the test's board.
    void SetUpMachine() {
        params->DeviceName.Set(address);
        params->TouchSensorEnabled.Set(false);
        params->PierceTime.Set(0.2f);
        params->SafeZ.Set(10.0f);
        params->CuttingFeedRate.Set(3000.0f);
        params->TraverseMaxFeedRate.Set(12000.0f);
    }

    // Connected, the three squares loaded, and Z, X and Y referenced.
    void ConnectLoadAndReference() {
        presenter->Start();
        SetUpMachine();
        presenter->CmdReset();
        ASSERT_TRUE(AwaitBoardCommands());
        ASSERT_TRUE(presenter->IsConnected());
        ASSERT_TRUE(LoadAndAwait((programs / "squares.nc").string()));
        simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(5); });
        presenter->Update();
        presenter->CmdReference({2, 0, 1});
        ASSERT_TRUE(Eventually([&] {
            presenter->Update();
            return presenter->GetReferenceState() == 3 && view.homedAxes.size() == 3;
        }));
        ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
    }

    // The origin at (100, 100), away from the table's corner: the leads lie
    // left of and below the program's zero. Simulated time then stands
    // still until a test steps it.
    void OriginAwayFromTheCorner() {
        ASSERT_TRUE(presenter->Controller().SetPosition(Position(100, 100, 0, 0, 0, 0)));
        ASSERT_TRUE(RunBoardUntil([&] { return params->MachineCoordinate.Get().x == 100.0f; }));
        presenter->CmdSetProgramZero(59, true);
        presenter->SetOriginSet(true);
        ASSERT_TRUE(AwaitBoardCommands());
        simulator->SetTimeScale(0);
    }

    void ExpectNoErrors() { EXPECT_TRUE(view.errors.empty()) << view.errors.front(); }
    MotionStates State() { return presenter->Controller().CurrentStateId(); }

    // Steps simulated time in 20 ms steps, letting the poll see each step,
    // until pred holds; false after a simulated minute.
    bool RunBoardUntil(const std::function<bool()>& pred) {
        for (int step = 0; step < 3000; ++step) {
            if (pred())
                return true;
            simulator->Advance(20);
            PollTurns(1);
        }
        return pred();
    }

    // Profile ids of the parts in cutting order, and which are still to cut.
    std::map<int, bool> Flags() {
        std::map<int, bool> flags;
        auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
        presenter->Controller().Program().ProfileFlags(flags);
        return flags;
    }
    std::vector<int> PartIds() {
        std::vector<int> ids;
        auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
        for (const auto& segment : presenter->Controller().Program().processed.cutPath) {
            if (segment->line > 0 && (ids.empty() || ids.back() != segment->line))
                ids.push_back(segment->line);
        }
        return ids;
    }

    fs::path programs;
};

TEST_F(RirovoFlow, FromAFreshDatabaseThroughACutStoppedAndTakenUpAgain) {
    // Start-up on a fresh database, then connect.
    presenter->Start();
    ExpectNoErrors();
    SetUpMachine();
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ExpectNoErrors();
    ASSERT_TRUE(presenter->IsConnected());

    // Load and close a program.
    ASSERT_TRUE(LoadAndAwait((programs / "squares.nc").string()));
    ExpectNoErrors();
    EXPECT_FALSE(presenter->GetContours().empty());
    EXPECT_EQ(view.zooms.size(), 1u);
    presenter->CloseProgram();
    ASSERT_TRUE(AwaitRebuild());
    EXPECT_TRUE(presenter->GetContours().empty());

    // Import a drawing: it is converted beside itself and loaded.
    presenter->ImportDxf((programs / "square.dxf").string(), 0, 0, 0, 0, 0);
    ASSERT_TRUE(AwaitImport());
    ExpectNoErrors();
    EXPECT_TRUE(fs::exists(programs / "square.nc"));
    EXPECT_FALSE(presenter->GetContours().empty());

    ASSERT_TRUE(LoadAndAwait((programs / "squares.nc").string()));
    ExpectNoErrors();
    const std::vector<int> parts = PartIds();
    ASSERT_EQ(parts.size(), 3u);

    // Reference Z, X and Y: the panel may not start until the origin is set.
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(5); });
    presenter->Update();
    presenter->CmdReference({2, 0, 1});
    ExpectNoErrors();
    ASSERT_TRUE(Eventually([&] {
        presenter->Update();
        return presenter->GetReferenceState() == 3 && view.homedAxes.size() == 3;
    }));
    ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
    EXPECT_TRUE(presenter->IsAxisReferenced(2));
    EXPECT_FALSE(presenter->IsOriginSet());
    EXPECT_FALSE(presenter->CanStartFromInput());

    // Set the origin where the tool stands, as the view does, away from the
    // table's corner: the program's leads lie left of and below its zero.
    ASSERT_TRUE(presenter->Controller().SetPosition(Position(100, 100, 0, 0, 0, 0)));
    ASSERT_TRUE(RunBoardUntil([&] { return params->MachineCoordinate.Get().x == 100.0f; }));
    presenter->CmdSetProgramZero(59, true);
    presenter->SetOriginSet(true);
    ASSERT_TRUE(AwaitBoardCommands());
    ExpectNoErrors();
    EXPECT_TRUE(presenter->IsOriginSet());
    EXPECT_TRUE(presenter->CanStartFromInput());

    // Start; hold in the second part and resume.
    simulator->SetTimeScale(0);
    presenter->CmdCycleStart(nullptr);
    presenter->CompleteCycleStart();
    ExpectNoErrors();
    EXPECT_EQ(State(), MotionStates::Execute);
    ASSERT_TRUE(RunBoardUntil([&] { return simulator->Snapshot().line == parts[1] * 10 && simulator->Snapshot().arcOn; }));
    presenter->CmdHold();
    ASSERT_TRUE(AwaitBoardCommands());
    ExpectNoErrors();
    EXPECT_EQ(State(), MotionStates::Hold);
    const Position held = simulator->Snapshot().position;
    simulator->Advance(1000);
    PollTurns();
    EXPECT_EQ(State(), MotionStates::Hold);
    EXPECT_EQ(simulator->Snapshot().position.y, held.y);
    presenter->CmdResume();
    ASSERT_TRUE(AwaitBoardCommands());
    ExpectNoErrors();
    EXPECT_EQ(State(), MotionStates::Execute);

    // Stop half way up the second square: the stop lies on the cut path.
    ASSERT_TRUE(RunBoardUntil([&] {
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        return s.line == parts[1] * 10 && s.arcOn && s.position.y > 100 + 5;  // the origin at y 100
    }));
    presenter->CmdStop();
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    ExpectNoErrors();
    EXPECT_EQ(presenter->GetStopPositionState(), 1);
    const Position stop = presenter->GetStopPosition();
    EXPECT_NEAR(stop.x, 50.0f, 0.01f);
    EXPECT_GT(stop.y, 5.0f);
    EXPECT_FALSE(Flags().at(parts[0]));
    EXPECT_TRUE(Flags().at(parts[1]));

    // Take the cut up again from the stop position: every part is cut.
    presenter->CmdCycleStart(&stop);
    presenter->CompleteCycleStart();
    ExpectNoErrors();
    EXPECT_EQ(presenter->GetStopPositionState(), 0);
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    for (int id : parts)
        EXPECT_FALSE(Flags().at(id)) << "part " << id;
    EXPECT_FALSE(presenter->HasEnabledProfiles());

    // A new program forgets the origin.
    ASSERT_TRUE(LoadAndAwait((programs / "squares.nc").string()));
    EXPECT_FALSE(presenter->IsOriginSet());
    presenter->SaveParameters();
    ExpectNoErrors();
}

// The board switched off and on in the middle of a shift comes back without
// its position: the presenter notices when the operator connects again,
// forgets every reference and the origin, and says why; the panel may not
// start until the axes are referenced and the origin set again.
TEST_F(RirovoFlow, ABoardThatRestartedIsReferencedAgainBeforeItCuts) {
    ASSERT_NO_FATAL_FAILURE(ConnectLoadAndReference());
    // The origin away from the board's zero, so that a read-out still
    // counting from it shows.
    ASSERT_TRUE(presenter->Controller().SetPosition(Position(100, 100, 0, 0, 0, 0)));
    ASSERT_TRUE(RunBoardUntil([&] { return params->MachineCoordinate.Get().x == 100.0f; }));
    presenter->CmdSetProgramZero(59, true);
    presenter->SetOriginSet(true);
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->CanStartFromInput());
    ExpectNoErrors();

    simulator->SetLinkLost(true);
    ASSERT_TRUE(Eventually([&] { return !presenter->IsConnected(); }));
    simulator->PowerCycle();
    simulator->SetLinkLost(false);
    // The board answers again: stopped at once, and the operator told.
    ASSERT_TRUE(Eventually([&] {
        presenter->Update();
        return std::find(view.errors.begin(), view.errors.end(), Translate("msgLinkBack")) != view.errors.end();
    }));
    view.errors.clear();
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsConnected());
    PollTurns();
    presenter->Update();
    EXPECT_EQ(view.errors, std::vector<std::string>{Translate("msgBoardRestarted")});
    for (int axis = 0; axis < 6; ++axis)
        EXPECT_FALSE(presenter->IsAxisReferenced(axis)) << "axis " << axis;
    EXPECT_FALSE(presenter->IsOriginSet());
    EXPECT_FALSE(presenter->CanStartFromInput());
    // The read-out no longer counts from the origin the restart took away.
    const Position tool = presenter->GetToolPosition();
    const Position machine = params->MachineCoordinate.Get();
    EXPECT_FLOAT_EQ(tool.x, machine.x);
    EXPECT_FLOAT_EQ(tool.y, machine.y);
    presenter->SetOriginSet(true);  // as the view does after every set-origin
    EXPECT_FALSE(presenter->IsOriginSet());

    // Referenced again, the board counts up from its new start: no message.
    view.errors.clear();
    presenter->CmdReference({2, 0, 1});
    ASSERT_TRUE(Eventually([&] {
        presenter->Update();
        return presenter->IsAxisReferenced(0) && presenter->IsAxisReferenced(1) && presenter->IsAxisReferenced(2);
    }));
    ExpectNoErrors();
}

// The origin belongs to the program shown: a load that is refused or
// cancelled leaves that program, so it keeps its origin and the panel may
// still start it; only a program put in its place forgets it.
TEST_F(RirovoFlow, ARefusedOrCancelledLoadKeepsTheOriginOfTheProgramShown) {
    ASSERT_NO_FATAL_FAILURE(ConnectLoadAndReference());
    presenter->CmdSetProgramZero(59, true);
    presenter->SetOriginSet(true);
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->CanStartFromInput());
    const std::string squares = (programs / "squares.nc").string();
    const std::string good = kThreeSquares;
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"empty.nc", ""},
        {"binary.nc", std::string("\x7f" "ELF\x02\x01\x01\0\0\0G0 X1\n", 17)},
        {"garbage.nc", "this is no program\n@@@ ### !!!\n"},
        // Cut short inside an arc's line, before its centre.
        {"cut-short.nc", good.substr(0, good.find("G01 X20 Y20")) + "G02 X10 Y10"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::ofstream(programs / c.name, std::ios::binary) << c.text;
        view.errors.clear();
        ASSERT_TRUE(LoadAndAwait((programs / c.name).string()));
        EXPECT_EQ(presenter->GetLastErrorCode(), ecLoadProgram);
        EXPECT_EQ(presenter->GetProgramFileName(), squares);
        EXPECT_TRUE(presenter->IsOriginSet());
        EXPECT_TRUE(presenter->CanStartFromInput());
    }
    // Cancelled before it could be put in place: nothing changes.
    presenter->LoadProgram(squares, 0);
    presenter->CancelProgramLoad();
    ASSERT_TRUE(AwaitLoad());
    EXPECT_TRUE(presenter->IsOriginSet());
    EXPECT_TRUE(presenter->CanStartFromInput());

    ASSERT_TRUE(LoadAndAwait(squares));
    EXPECT_FALSE(presenter->IsOriginSet());
    EXPECT_FALSE(presenter->CanStartFromInput());
}

// From Conectar until the board's answer (or its silence) is followed up,
// the controller has not answered: a button pressed then says so.
TEST_F(RirovoFlow, AConnectIsPendingUntilTheBoardsAnswerIsTaken) {
    presenter->Start();
    SetUpMachine();
    EXPECT_FALSE(presenter->IsConnectPending());
    presenter->CmdReset();
    EXPECT_TRUE(presenter->IsConnectPending());
    ASSERT_TRUE(AwaitBoardCommands());
    EXPECT_TRUE(presenter->IsConnected());
    EXPECT_FALSE(presenter->IsConnectPending());
}

// A program started again beside a board still referenced knows no axis
// referenced until the board counts it homed. With Z referenced again and X
// and Y not, the reference dialog shows X and Y unreferenced: the panel's
// start and the status line must not count the machine referenced either.
TEST_F(RirovoFlow, NothingStartsWhileTheReferenceDialogShowsAnAxisUnreferenced) {
    presenter->Start();
    SetUpMachine();
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(LoadAndAwait((programs / "squares.nc").string()));
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(5); });
    presenter->Update();
    const auto reference = [&](const std::vector<int32_t>& axes) {
        presenter->CmdReference(axes);
        ASSERT_TRUE(Eventually([&] {
            presenter->Update();
            return std::all_of(axes.begin(), axes.end(), [&](int32_t a) { return presenter->IsAxisReferenced(a); });
        }));
        ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
    };
    ASSERT_NO_FATAL_FAILURE(reference({2}));
    // What the dialog shows, and what the status line and the start ask.
    EXPECT_TRUE(presenter->IsAxisReferenced(2));
    EXPECT_FALSE(presenter->IsAxisReferenced(0));
    EXPECT_FALSE(presenter->IsAxisReferenced(1));
    EXPECT_FALSE(presenter->AreAxesReferenced());
    EXPECT_FALSE(presenter->CanStartFromInput());

    ASSERT_NO_FATAL_FAILURE(reference({0, 1}));
    EXPECT_TRUE(presenter->AreAxesReferenced());
    presenter->CmdSetProgramZero(59, true);
    presenter->SetOriginSet(true);
    ASSERT_TRUE(AwaitBoardCommands());
    EXPECT_TRUE(presenter->CanStartFromInput());
}

// A restored job is ready to start only if its origin was set when it was
// saved: a job saved while the status said to set it comes back wanting it,
// whatever the program shown had before the restore.
TEST_F(RirovoFlow, ARestoredJobIsReadyToStartOnlyIfItsOriginWasSetWhenSaved) {
    ASSERT_NO_FATAL_FAILURE(ConnectLoadAndReference());
    // The work file lies in the program's current folder.
    struct InFolder {
        explicit InFolder(const fs::path& folder) : before(fs::current_path()) { fs::current_path(folder); }
        ~InFolder() { fs::current_path(before); }
        fs::path before;
    } inScratch(scratch);
    const auto setOrigin = [&] {
        presenter->CmdSetProgramZero(59, true);
        presenter->SetOriginSet(true);
        ASSERT_TRUE(AwaitBoardCommands());
        ASSERT_TRUE(presenter->IsOriginSet());
    };
    const std::string squares = (programs / "squares.nc").string();
    for (const bool savedWithOrigin : {false, true}) {
        SCOPED_TRACE(savedWithOrigin ? "saved with its origin" : "saved without an origin");
        ASSERT_TRUE(LoadAndAwait(squares));
        if (savedWithOrigin) {
            ASSERT_NO_FATAL_FAILURE(setOrigin());
        }
        ASSERT_EQ(presenter->IsOriginSet(), savedWithOrigin);
        ASSERT_TRUE(presenter->SaveWork());
        ASSERT_TRUE(FramesWhile([&] { return presenter->IsWorkSaveRunning(); }));
        // The program shown meanwhile has the other state.
        if (savedWithOrigin) {
            ASSERT_TRUE(LoadAndAwait(squares));
        } else {
            ASSERT_NO_FATAL_FAILURE(setOrigin());
        }
        view.errors.clear();
        ASSERT_TRUE(presenter->LoadWork());
        ASSERT_TRUE(FramesWhile([&] { return presenter->IsWorkRestoreRunning(); }));
        EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecWorkRestored)});
        EXPECT_EQ(presenter->IsOriginSet(), savedWithOrigin);
        EXPECT_EQ(presenter->CanStartFromInput(), savedWithOrigin);
    }
}

// A run that ends by itself with parts still to cut says so: a start from the
// third square passes over the first two. A run that cuts everything, or one
// the operator stopped, says nothing of the kind.
TEST_F(RirovoFlow, ARunThatLeavesPartsUncutSaysSo) {
    ASSERT_NO_FATAL_FAILURE(ConnectLoadAndReference());
    ASSERT_NO_FATAL_FAILURE(OriginAwayFromTheCorner());
    std::string expected = Translate("msgPartsLeftUncut");
    expected.replace(expected.find("{count}"), 7, "2");

    view.errors.clear();
    const Position onThird(100, 10, 0, 0, 0, 0);
    presenter->CmdCycleStart(&onThird);
    presenter->CompleteCycleStart();
    ExpectNoErrors();
    EXPECT_EQ(State(), MotionStates::Execute);
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    presenter->Update();
    presenter->Update();
    EXPECT_EQ(view.errors, std::vector<std::string>{expected});

    // The rest, from the start: every part is cut, nothing to say.
    view.errors.clear();
    presenter->CmdCycleStart(nullptr);
    presenter->CompleteCycleStart();
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    presenter->Update();
    ExpectNoErrors();
    EXPECT_FALSE(presenter->HasEnabledProfiles());

    // Stopped by the operator: the stop position is the word.
    presenter->ResetParts();
    presenter->CmdCycleStart(nullptr);
    presenter->CompleteCycleStart();
    ASSERT_TRUE(RunBoardUntil([&] { return simulator->Snapshot().arcOn; }));
    presenter->CmdStop();
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    presenter->Update();
    ExpectNoErrors();
}

// Two 40 mm plates, each with two square holes: two parts, six contours.
constexpr char kTwoPlatesWithHoles[] =
    "G21 G90\n"
    "G00 X10 Y10\nM3\nG01 X10 Y15\nG01 X15 Y15\nG01 X15 Y10\nG01 X10 Y10\nM5\n"
    "G00 X25 Y25\nM3\nG01 X25 Y30\nG01 X30 Y30\nG01 X30 Y25\nG01 X25 Y25\nM5\n"
    "G00 X0 Y0\nM3\nG01 X0 Y40\nG01 X40 Y40\nG01 X40 Y0\nG01 X0 Y0\nM5\n"
    "G00 X60 Y10\nM3\nG01 X60 Y15\nG01 X65 Y15\nG01 X65 Y10\nG01 X60 Y10\nM5\n"
    "G00 X75 Y25\nM3\nG01 X75 Y30\nG01 X80 Y30\nG01 X80 Y25\nG01 X75 Y25\nM5\n"
    "G00 X50 Y0\nM3\nG01 X50 Y40\nG01 X90 Y40\nG01 X90 Y0\nG01 X50 Y0\nM5\n"
    "M30\n";

// A board that restarted in the middle of a run ends the run: its message
// was at once replaced by the one of the parts left uncut, so the operator
// never learnt that the references were gone; and that one counted contours
// (holes too), not parts.
TEST_F(RirovoFlow, ARestartDuringARunIsShownWithThePartsLeftUncut) {
    ASSERT_NO_FATAL_FAILURE(ConnectLoadAndReference());
    std::ofstream(programs / "plates.nc") << kTwoPlatesWithHoles;
    ASSERT_TRUE(LoadAndAwait((programs / "plates.nc").string()));
    ASSERT_EQ(PartIds().size(), 6u);
    ASSERT_NO_FATAL_FAILURE(OriginAwayFromTheCorner());
    std::string partsLeft = Translate("msgPartsLeftUncut");
    partsLeft.replace(partsLeft.find("{count}"), 7, "2");

    view.errors.clear();
    presenter->CmdCycleStart(nullptr);
    presenter->CompleteCycleStart();
    ASSERT_EQ(State(), MotionStates::Execute);
    ASSERT_TRUE(RunBoardUntil([&] { return simulator->Snapshot().arcOn; }));
    simulator->PowerCycle();
    ASSERT_TRUE(RunBoardUntil([&] {
        presenter->Update();
        return State() != MotionStates::Execute && !view.errors.empty();
    }));
    for (int frame = 0; frame < 5; ++frame)
        presenter->Update();
    ASSERT_FALSE(view.errors.empty());
    const std::string shown = view.errors.back();
    EXPECT_NE(shown.find(Translate("msgBoardRestarted")), std::string::npos) << shown;
    EXPECT_NE(shown.find(partsLeft), std::string::npos) << shown;
    EXPECT_LT(shown.find(Translate("msgBoardRestarted")), shown.find(partsLeft)) << shown;
}

// A run that cut everything, then a load that ended before the next frame:
// that frame put the new program in place first and told the run's end of
// it, as if its parts had been left uncut.
TEST_F(RirovoFlow, TheEndOfARunIsToldOfTheProgramThatRanNotOfOneLoadedAfterIt) {
    ASSERT_NO_FATAL_FAILURE(ConnectLoadAndReference());
    ASSERT_NO_FATAL_FAILURE(OriginAwayFromTheCorner());
    std::ofstream(programs / "plates.nc") << kTwoPlatesWithHoles;
    view.errors.clear();
    presenter->CmdCycleStart(nullptr);
    presenter->CompleteCycleStart();
    ASSERT_EQ(State(), MotionStates::Execute);
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    presenter->LoadProgram((programs / "plates.nc").string(), 0);
    // Time for the small load to end before the next frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(AwaitLoad());
    ExpectNoErrors();
    EXPECT_EQ(PartIds().size(), 6u);
}

// The stop button stops whatever moves, but only the stop of a run leaves a
// point to resume from: after a stopped run, a rapid stopped half way, a
// height sensing and a press of the button with nothing moving each keep
// the run's point, and the cut is taken up from there.
TEST_F(RirovoFlow, OnlyAStoppedRunMovesThePointToResumeFrom) {
    ASSERT_NO_FATAL_FAILURE(ConnectLoadAndReference());
    ASSERT_NO_FATAL_FAILURE(OriginAwayFromTheCorner());
    const std::vector<int> parts = PartIds();
    ASSERT_EQ(parts.size(), 3u);

    presenter->CmdCycleStart(nullptr);

    presenter->CompleteCycleStart();
    ASSERT_TRUE(RunBoardUntil([&] {
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        return s.line == parts[1] * 10 && s.arcOn && s.position.y > 100 + 5;  // the origin at y 100
    }));
    presenter->CmdStop();
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    ASSERT_EQ(presenter->GetStopPositionState(), 1);
    const Position stop = presenter->GetStopPosition();

    const auto expectStopKept = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(presenter->GetStopPositionState(), 1);
        const Position now = presenter->GetStopPosition();
        for (int axis = 0; axis < 6; ++axis)
            EXPECT_EQ(now[axis], stop[axis]) << "axis " << axis;
    };
    presenter->CmdMoveTo(Position(-50, 150, 10, 0, 0, 0));
    ASSERT_TRUE(RunBoardUntil([&] { return simulator->Snapshot().position.y > 110; }));
    presenter->CmdStop();
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    expectStopKept("a stopped rapid");
    presenter->CmdStartIHS();
    ASSERT_TRUE(AwaitBoardCommands());
    EXPECT_EQ(State(), MotionStates::Execute);
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    expectStopKept("a height sensing");
    presenter->CmdStop();
    // Done by the poll: one still to be done gives up a start begun before it.
    ASSERT_TRUE(Eventually([&] { return presenter->Controller().PendingAsks() == 0; }));
    expectStopKept("a stop with nothing moving");
    ExpectNoErrors();

    presenter->CmdCycleStart(&stop);
    presenter->CompleteCycleStart();
    ExpectNoErrors();
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    EXPECT_FALSE(presenter->HasEnabledProfiles());
}

// Asking to reference no axis is refused with what to set, and marks no axis referenced.
TEST_F(RirovoFlow, ReferencingNoAxisIsRefusedWithWhatToSet) {
    presenter->Start();
    SetUpMachine();
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsConnected());
    struct Case {
        const char* name;
        const char* order;
        const char* message;
    };
    constexpr Case kCases[] = {
        {"no reference sequence", "", "msgNoHomeOrder"},
        {"no axis ticked", "2,0,1", "msgNoAxisTicked"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        params->HomeAxisOrder.Set(c.order);
        view.errors.clear();
        const size_t before = simulator->Records().size();
        presenter->CmdReference({});
        EXPECT_EQ(view.errors, std::vector<std::string>{Translate(c.message)});
        for (int axis = 0; axis < 6; ++axis)
            EXPECT_FALSE(presenter->IsAxisReferenced(axis)) << "axis " << axis;
        EXPECT_NE(presenter->GetReferenceState(), 3);
        for (size_t i = before; i < simulator->Records().size(); ++i)
            EXPECT_NE(simulator->Records()[i].code, CommandCode::Home);
    }
}

}  // namespace
}  // namespace presenter_test
