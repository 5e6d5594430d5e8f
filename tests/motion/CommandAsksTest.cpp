// The window's resets, homings, go-to-origins, touch-offs and manual cuts,
// asked without waiting and done by the poll thread: each reports whether the board took it, a refused
// one changes nothing, and a stop asked meanwhile ends what was still to do.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "ManySquares.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"

namespace controller_test {
namespace {

using boardsim::BoardMachine;
using boardsim::BoardStatus;
using Outcome = MotionController::AskOutcome;

TEST_F(ControllerTest, AskedResetsAndHomingsReportWhatTheBoardDid) {
    struct Case {
        const char* name;
        std::optional<CommandCode> refused;  // the board refuses this command
        std::function<uint32_t(MotionController&)> ask;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"reset", std::nullopt, [](MotionController& c) { return c.Ask(asks::Reset{}); }, Outcome::Done},
        {"reset refused", CommandCode::Reset, [](MotionController& c) { return c.Ask(asks::Reset{}); },
         Outcome::Refused},
        {"homing", std::nullopt, [](MotionController& c) { return c.Ask(asks::Home{{0}}); }, Outcome::Done},
        {"homing refused", CommandCode::Home, [](MotionController& c) { return c.Ask(asks::Home{{0}}); },
         Outcome::Refused},
    };
    ConnectToIdle();
    simulator->WithMachine([](BoardMachine& m) { m.SetHomingTimeMs(5); });
    ReferenceAxes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused)
            simulator->WithMachine([&](BoardMachine& m) { m.RefuseNext(*c.refused, BoardStatus::Refused, 1); });
        const uint32_t ticket = c.ask(*controller);
        ASSERT_NE(ticket, 0u);
        std::optional<Outcome> outcome;
        ASSERT_TRUE(Eventually([&] { return (outcome = TakeOutcome(ticket)).has_value(); }));
        EXPECT_EQ(*outcome, c.outcome);
        EXPECT_FALSE(TakeOutcome(ticket).has_value()) << "an outcome taken twice";
        if (c.refused) {
            // The refusal changed nothing: the references stand.
            EXPECT_TRUE(controller->IsAxisReferenced(0));
        }
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle && simulator->Snapshot().idle; }));
        ASSERT_TRUE(Eventually([&] { return controller->IsAxisReferenced(0); }));
    }
}

// The go-to-origin rises first and waits for the rise to end; a stop asked
// meanwhile stops the rise and the rapid to the origin never goes out.
TEST_F(ControllerTest, AStopDuringAGoToOriginEndsItWithNoFurtherMove) {
    ConnectToIdle();
    params->SafeZ.Set(50.0f);
    ASSERT_TRUE(controller->SetPosition(Position(300, 200, 0, 0, 0, 0)));
    PollTurns();
    simulator->SetTimeScale(0);  // the rise never ends by itself
    const size_t before = Records().size();
    const uint32_t ticket = controller->Ask(asks::GoToOrigin{});
    ASSERT_NE(ticket, 0u);
    ASSERT_TRUE(Eventually([&] { return !OfCode(RecordsSince(before), CommandCode::MoveTo).empty(); }));
    ASSERT_TRUE(controller->AskStop());
    ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
    simulator->SetTimeScale(1);
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle && simulator->Snapshot().idle; }));
    PollTurns(5);
    EXPECT_EQ(TakeOutcome(ticket), std::optional<Outcome>(Outcome::Dropped));
    const std::vector<BoardRecord> since = RecordsSince(before);
    ASSERT_EQ(OfCode(since, CommandCode::Stop).size(), 1u);
    EXPECT_EQ(OfCode(since, CommandCode::MoveTo).size(), 1u) << "a move went out after the stop";
    EXPECT_GT(simulator->Snapshot().position.x, 250.0f) << "the tool went towards the origin";
}

// Undisturbed, it rises to the safe height and then goes to the origin there.
TEST_F(ControllerTest, AGoToOriginRisesThenGoesToTheOrigin) {
    ConnectToIdle();
    params->SafeZ.Set(20.0f);
    ASSERT_TRUE(controller->SetPosition(Position(100, 50, 0, 0, 0, 0)));
    PollTurns();
    const uint32_t ticket = controller->Ask(asks::GoToOrigin{});
    ASSERT_NE(ticket, 0u);
    std::optional<Outcome> outcome;
    ASSERT_TRUE(Eventually([&] { return (outcome = TakeOutcome(ticket)).has_value(); }));
    EXPECT_EQ(*outcome, Outcome::Done);
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle && simulator->Snapshot().idle; }));
    const Position at = simulator->Snapshot().position;
    EXPECT_NEAR(at.x, 0.0f, 0.01f);
    EXPECT_NEAR(at.y, 0.0f, 0.01f);
    EXPECT_NEAR(at.z, 20.0f, 0.01f);
}

// The window's touch-off and manual cut, asked of the poll thread. Each is
// refused at once where the controller is not idle, and when done it is
// refused by the state it meets or by a limit, or done as asked. A refused
// one changes nothing: the board is sent nothing of it and the state stays.
TEST_F(ControllerTest, AskedTouchOffsAndManualCutsReportWhatTheControllerDid) {
    struct Case {
        const char* name;
        bool behindAMove;   // asked while a move waits to be done before it
        bool duringAMove;   // asked while a move runs
        std::function<uint32_t(MotionController&)> ask;
        std::optional<Outcome> outcome;  // empty: refused at once, no ticket
        MotionStates after;              // the state it leaves
        CommandCode code;                // what it sends the board first
    };
    const Position cut(60, 30, 10, 0, 0, 0);
    const Position far(900, 30, 10, 0, 0, 0);
    const auto touchOff = [](MotionController& c) { return c.Ask(asks::StartIHS{}); };
    const auto manualCut = [&](MotionController& c) { return c.Ask(asks::ManualCut{cut}); };
    const std::vector<Case> cases = {
        {"touch-off", false, false, touchOff, Outcome::Done, MotionStates::Execute, CommandCode::ProbeTo},
        {"manual cut", false, false, manualCut, Outcome::Done, MotionStates::Execute, CommandCode::Spindle},
        {"manual cut past the table's edge", false, false,
         [](MotionController& c) { return c.Ask(asks::ManualCut{Position(60, 1990, 10, 0, 0, 0)}); },
         Outcome::Refused, MotionStates::Idle, CommandCode::Spindle},
        {"touch-off behind a move", true, false, touchOff, Outcome::Refused, MotionStates::Execute,
         CommandCode::ProbeTo},
        {"manual cut behind a move", true, false, manualCut, Outcome::Refused, MotionStates::Execute,
         CommandCode::Spindle},
        {"touch-off during a move", false, true, touchOff, std::nullopt, MotionStates::Execute,
         CommandCode::ProbeTo},
        {"manual cut during a move", false, true, manualCut, std::nullopt, MotionStates::Execute,
         CommandCode::Spindle},
    };
    ConnectToIdle();
    params->SafeZ.Set(10.0f);
    params->TableSize.Set(Point{1000.0f, 1000.0f});
    ASSERT_TRUE(controller->SetPosition(Position(40, 30, 10, 0, 0, 0)));
    PollTurns();
    simulator->SetTimeScale(0);  // what the board takes it never finishes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(controller->AskStop());
        ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0 && State() == MotionStates::Idle; }));
        (void)controller->TakeMoveRefusal();
        if (c.duringAMove) {
            ASSERT_NE(controller->Ask(asks::MoveTo{far}), 0u);
            ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
            ASSERT_EQ(State(), MotionStates::Execute);
        }
        const size_t before = Records().size();
        uint32_t ticket = 0;
        {
            // The poll does nothing of it before it is asked.
            auto hold = controller->Lock();
            if (c.behindAMove) {
                ASSERT_NE(controller->Ask(asks::MoveTo{far}), 0u);
            }
            ticket = c.ask(*controller);
        }
        std::optional<MotionController::MoveRefusal> limit;
        if (!c.outcome) {
            EXPECT_EQ(ticket, 0u);
            EXPECT_EQ(controller->PendingAsks(), 0u);
        } else {
            ASSERT_NE(ticket, 0u);
            std::optional<MotionController::AskRecord> record;
            ASSERT_TRUE(Eventually([&] { return (record = controller->TakeAskOutcome(ticket)).has_value(); }));
            EXPECT_EQ(record->outcome, *c.outcome);
            limit = record->limit;
        }
        EXPECT_EQ(State(), c.after);
        ASSERT_TRUE(Eventually([&] { return controller->Link()->IsQueueEmpty(); }));
        const bool done = c.outcome == Outcome::Done;
        EXPECT_EQ(OfCode(RecordsSince(before), c.code).empty(), !done);
        EXPECT_EQ(limit.has_value(), std::string(c.name).find("edge") != std::string::npos);
    }
}

// A stop asked right after a touch-off or a manual cut, before the poll got
// to it, drops it: nothing of it reaches the board and the torch never
// lights. Once the program is leaving, neither is taken any more.
TEST_F(ControllerTest, AStopOrTheLeaveDropsAnAskedTouchOffOrManualCut) {
    const std::function<uint32_t(MotionController&)> asks[] = {
        [](MotionController& c) { return c.Ask(asks::StartIHS{}); },
        [](MotionController& c) { return c.Ask(asks::ManualCut{Position(60, 30, 10, 0, 0, 0)}); },
    };
    ConnectToIdle();
    params->SafeZ.Set(10.0f);
    ASSERT_TRUE(controller->SetPosition(Position(40, 30, 10, 0, 0, 0)));
    PollTurns();
    for (const auto& ask : asks) {
        const size_t before = Records().size();
        uint32_t ticket = 0;
        {
            auto hold = controller->Lock();
            ticket = ask(*controller);
            ASSERT_NE(ticket, 0u);
            ASSERT_TRUE(controller->AskStop());
        }
        ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
        EXPECT_EQ(TakeOutcome(ticket), std::optional<Outcome>(Outcome::Dropped));
        EXPECT_EQ(State(), MotionStates::Idle);
        const std::vector<BoardRecord> since = RecordsSince(before);
        for (CommandCode code : {CommandCode::ProbeTo, CommandCode::MoveTo, CommandCode::Spindle})
            EXPECT_TRUE(OfCode(since, code).empty()) << "command " << static_cast<int>(code);
        EXPECT_FALSE(simulator->Snapshot().torchOn);
    }
    controller->RefuseStarts();
    for (const auto& ask : asks)
        EXPECT_EQ(ask(*controller), 0u);
    EXPECT_EQ(controller->PendingAsks(), 0u);
}

// Before the first connect (no board, state Init) an ask whose row the state
// refuses is refused as it is asked: no ticket, nothing queued, a refusal
// counted. The uploads, the feed override and the lend are queued in any
// state and learn their outcome from the poll. (A reset or connect is queued
// too, and would connect: not asked here.)
TEST_F(ControllerTest, EveryAskIsRefusedAtOnceWhereTheStateRefusesIt) {
    struct Case {
        const char* name;
        std::function<bool(MotionController&)> ask;  // true: queued
        bool queued;
    };
    const OutputPin lamp(3, true);
    const auto followed = [](asks::Followed ask) {
        return [ask](MotionController& c) { return c.Ask(ask) != 0; };
    };
    const auto unfollowed = [](asks::Unfollowed ask) {
        return [ask](MotionController& c) { return c.Ask(ask); };
    };
    const std::vector<Case> cases = {
        {"jog", unfollowed(asks::Jog{0, JogDirection::Plus, 50}), false},
        {"pad press, no link to stop it", unfollowed(asks::JogAxes{1, {0.5f}}), false},
        {"jog release, no link to send it", unfollowed(asks::JogOff{0}), false},
        {"program jog", unfollowed(asks::ProgramJogOn{false}), false},
        {"program jog's end", unfollowed(asks::ProgramJogOff{}), false},
        {"height jog", unfollowed(asks::ThcJog{1}), false},
        {"height jog's end", unfollowed(asks::ThcJog{0}), false},
        {"status lamp", unfollowed(asks::SwitchOutput{lamp, true, false}), false},
        {"torch on", followed(asks::SetTorch{true}), false},
        {"torch off", followed(asks::SetTorch{false}), false},
        {"output", followed(asks::SwitchOutput{lamp, true, false}), false},
        {"homing", followed(asks::Home{{0}}), false},
        {"go to origin, no board", followed(asks::GoToOrigin{}), false},
        {"hold", followed(asks::Hold{}), false},
        {"resume", followed(asks::Resume{}), false},
        {"move", followed(asks::MoveTo{Position(10, 10, 0, 0, 0, 0)}), false},
        {"touch-off", followed(asks::StartIHS{}), false},
        {"manual cut", followed(asks::ManualCut{Position(10, 10, 0, 0, 0, 0)}), false},
        {"origin", followed(asks::SetProgramOffset{Position(1, 1, 0, 0, 0, 0), 3}), false},
        {"stop", [](MotionController& c) { return c.AskStop() != 0; }, false},
        {"upload", followed(asks::UpdateParameters{}), true},
        {"upload and replan", followed(asks::UpdateParameters{.values = {}, .replan = true}), true},
        {"feed override", followed(asks::FeedOverride{80.0f}), true},
        {"board configuration", followed(asks::UpdateConfig{true}), true},
        {"machine mode", [](MotionController& c) { return c.AskSetMachineMode(0) != 0; }, true},
        {"program put in place",
         [](MotionController& c) {
             auto swap = std::make_shared<ProgramSwap>();
             swap->program = std::make_shared<CncProgram>();
             return c.Ask(asks::TakeProgram{swap}) != 0;
         },
         true},
    };
    ASSERT_EQ(State(), MotionStates::Init);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
        const uint32_t refusals = controller->RefusedOperations();
        const bool queued = c.ask(*controller);
        EXPECT_EQ(queued, c.queued);
        if (!queued) {
            EXPECT_EQ(controller->PendingAsks(), 0u);
            EXPECT_EQ(controller->RefusedOperations(), refusals + 1);
        }
    }
    ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
    EXPECT_EQ(State(), MotionStates::Init);
}

// A stop asked right behind a start of any kind, before the poll got to it,
// drops it (and a hold, which would hold what the stop ends): the asks before
// them are done, and nothing of the dropped ones reaches the board.
TEST_F(ControllerTest, AStopDropsEveryKindOfStartAskedBeforeIt) {
    struct Case {
        const char* name;
        std::function<uint32_t(MotionController&)> ask;  // the ticket, 0 for an ask that keeps no outcome
    };
    const auto followed = [](asks::Followed ask) {
        return [ask](MotionController& c) { return c.Ask(ask); };
    };
    const auto unfollowed = [](asks::Unfollowed ask) {
        return [ask](MotionController& c) {
            EXPECT_TRUE(c.Ask(ask));
            return 0u;
        };
    };
    const std::vector<Case> cases = {
        {"jog", unfollowed(asks::Jog{0, JogDirection::Plus, 50})},
        {"pad press", unfollowed(asks::JogAxes{1, {0.5f}})},
        {"program jog", unfollowed(asks::ProgramJogOn{false})},
        {"height jog", unfollowed(asks::ThcJog{1})},
        {"torch on", followed(asks::SetTorch{true})},
        {"homing", followed(asks::Home{{0}})},
        {"go to origin", followed(asks::GoToOrigin{})},
        {"hold", followed(asks::Hold{})},
        {"resume", followed(asks::Resume{})},
        {"move", followed(asks::MoveTo{Position(60, 30, 10, 0, 0, 0)})},
        {"touch-off", followed(asks::StartIHS{})},
        {"manual cut", followed(asks::ManualCut{Position(60, 30, 10, 0, 0, 0)})},
    };
    ConnectToIdle();
    params->SafeZ.Set(10.0f);
    ASSERT_TRUE(controller->SetPosition(Position(40, 30, 0, 0, 0, 0)));
    PollTurns();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Records().size();
        uint32_t upload = 0;
        uint32_t ticket = 0;
        {
            // The poll does nothing before the stop is asked; the upload
            // ahead keeps the state from refusing the start at once.
            auto hold = controller->Lock();
            upload = controller->Ask(asks::UpdateParameters{});
            ASSERT_NE(upload, 0u);
            ticket = c.ask(*controller);
            ASSERT_NE(controller->AskStop(), 0u);
        }
        ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
        EXPECT_EQ(TakeOutcome(upload), std::optional<Outcome>(Outcome::Done));
        if (ticket != 0) {
            EXPECT_EQ(TakeOutcome(ticket), std::optional<Outcome>(Outcome::Dropped));
        }
        ASSERT_TRUE(Eventually([&] { return controller->Link()->IsQueueEmpty(); }));
        EXPECT_EQ(State(), MotionStates::Idle);
        const std::vector<BoardRecord> since = RecordsSince(before);
        for (CommandCode code : {CommandCode::JogOn, CommandCode::JogAxes, CommandCode::ThcJog,
                                 CommandCode::Home, CommandCode::MoveTo, CommandCode::ArcTo,
                                 CommandCode::Hold, CommandCode::Resume, CommandCode::ProbeTo})
            EXPECT_TRUE(OfCode(since, code).empty()) << "command " << static_cast<int>(code);
        for (const BoardRecord& r : OfCode(since, CommandCode::Spindle))
            EXPECT_EQ(PayloadAt<uint8_t>(r, 9), 0u) << "the torch was lit";
    }
}

TEST_F(ControllerTest, ACutPathAskedTakesThePlaceOfTheProgramsOnlyWithNoRunUnderway) {
    ConnectToIdle();
    ASSERT_NO_FATAL_FAILURE(ReferenceAxes());
    ASSERT_NO_FATAL_FAILURE(OriginInsideTheTable(Position(100, 100, 0, 0, 0, 0)));
    size_t whole = 0;
    {
        GcInterpreter interpreter;
        GcDOM document;
        ASSERT_EQ(interpreter.LoadText(ManySquares(3), document), kGcProgramEnd);
        auto hold = controller->Lock();
        ASSERT_TRUE(controller->Program().SetDocument(document));
        whole = controller->Program().processed.cutPath.size();
    }
    // The path of the parts left once the first is switched off, made as
    // the window makes it beside the poll.
    const auto made = [&] {
        auto change = std::make_shared<CutPathChange>();
        change->madeOf = controller->LoadedProgram();
        auto hold = controller->Lock();
        CncProgram& program = controller->Program();
        program.SetProfileEnabled(program.processed.children.front().Id(), false);
        program.MakeCutPathApart(change->path, change->index);
        return change;
    };
    const auto outcomeOf = [&](uint32_t ticket) {
        std::optional<MotionController::AskRecord> record;
        EXPECT_TRUE(Eventually([&] { return (record = controller->TakeAskOutcome(ticket)).has_value(); }));
        return record ? record->outcome : Outcome::Dropped;
    };
    const auto pathNow = [&] {
        auto hold = controller->Lock();
        return controller->Program().processed.cutPath.size();
    };

    // A run underway keeps the path it cuts, and the change keeps its own.
    simulator->SetTimeScale(0);
    ASSERT_TRUE(controller->Execute());
    ASSERT_TRUE(controller->ProgramRunUnderway());
    const std::shared_ptr<CutPathChange> during = made();
    const size_t madeSize = during->path.size();
    ASSERT_LT(madeSize, whole);
    EXPECT_EQ(outcomeOf(controller->Ask(asks::TakeCutPath{during})), Outcome::Refused);
    EXPECT_EQ(pathNow(), whole);
    EXPECT_EQ(during->path.size(), madeSize);
    ASSERT_TRUE(controller->Stop());
    simulator->SetTimeScale(1);
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));

    // At rest it is put in place, its index published with it, and the
    // change holds the path it replaced.
    const std::shared_ptr<CutPathChange> after = made();
    const size_t replaced = pathNow();
    const PickablePathPtr index = after->index;
    EXPECT_EQ(outcomeOf(controller->Ask(asks::TakeCutPath{after})), Outcome::Done);
    EXPECT_EQ(pathNow(), madeSize);
    EXPECT_EQ(after->path.size(), replaced);
    EXPECT_EQ(controller->Snapshot().cutPath, index);
}

// A program made beside the window (a load's, a close's, a remake's, a
// restore's) asked while a run of the program is underway is refused and
// changes nothing: the program cut stays in place, with its file name and
// origin, and the swap keeps the program it brought. At rest the same ask
// puts it in place and gives back the one it replaced.
TEST_F(ControllerTest, AProgramAskedDuringARunIsRefusedAndChangesNothing) {
    ConnectToIdle();
    ASSERT_NO_FATAL_FAILURE(ReferenceAxes());
    ASSERT_NO_FATAL_FAILURE(OriginInsideTheTable(Position(100, 100, 0, 0, 0, 0)));
    GcInterpreter interpreter;
    GcDOM document;
    ASSERT_EQ(interpreter.LoadText(ManySquares(3), document), kGcProgramEnd);
    {
        auto hold = controller->Lock();
        ASSERT_TRUE(controller->Program().SetDocument(document));
    }
    params->ProgramFileName.Set("cut.nc");
    const auto outcomeOf = [&](uint32_t ticket) {
        std::optional<MotionController::AskRecord> record;
        EXPECT_TRUE(Eventually([&] { return (record = controller->TakeAskOutcome(ticket)).has_value(); }));
        return record ? record->outcome : Outcome::Dropped;
    };
    const auto swapOf = [&](ProgramSwap::Kind kind) {
        auto swap = std::make_shared<ProgramSwap>();
        swap->kind = kind;
        swap->program = std::make_shared<CncProgram>();
        swap->madeOf = controller->LoadedProgram();
        swap->path = "other.nc";
        swap->job.programFileName = "restored.nc";
        swap->job.programOffset = Position(150, 150, 0, 0, 0, 0);
        return swap;
    };
    using Kind = ProgramSwap::Kind;
    const Kind kinds[] = {Kind::Load, Kind::Close, Kind::Remake, Kind::Restore};

    simulator->SetTimeScale(0);
    ASSERT_TRUE(controller->Execute());
    ASSERT_TRUE(controller->ProgramRunUnderway());
    const std::shared_ptr<CncProgram> cut = controller->LoadedProgram();
    for (const Kind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        const std::shared_ptr<ProgramSwap> swap = swapOf(kind);
        const std::shared_ptr<CncProgram> brought = swap->program;
        EXPECT_EQ(outcomeOf(controller->Ask(asks::TakeProgram{swap})), Outcome::Refused);
        EXPECT_FALSE(swap->adopted);
        EXPECT_TRUE(swap->runUnderway);
        EXPECT_EQ(swap->program, brought);
        EXPECT_EQ(controller->LoadedProgram(), cut);
        EXPECT_FALSE(cut->document.empty()) << "the program cut lost its document";
        EXPECT_EQ(params->ProgramFileName.Get(), "cut.nc");
        EXPECT_EQ(params->ProgramOffset.Get().x, 100.0f);
    }
    EXPECT_TRUE(controller->ProgramRunUnderway());
    ASSERT_TRUE(controller->Stop());
    simulator->SetTimeScale(1);
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));

    // At rest: a load is put in place, the one replaced given back.
    const std::shared_ptr<ProgramSwap> load = swapOf(Kind::Load);
    const std::shared_ptr<CncProgram> brought = load->program;
    EXPECT_EQ(outcomeOf(controller->Ask(asks::TakeProgram{load})), Outcome::Done);
    EXPECT_TRUE(load->adopted);
    EXPECT_EQ(load->program, cut);
    EXPECT_EQ(controller->LoadedProgram(), brought);
    EXPECT_EQ(controller->Snapshot().program, brought);
    EXPECT_EQ(params->ProgramFileName.Get(), "other.nc");
    // A remake of the program that went is refused: it was made of another.
    const std::shared_ptr<ProgramSwap> stale = swapOf(Kind::Remake);
    stale->madeOf = cut;
    EXPECT_EQ(outcomeOf(controller->Ask(asks::TakeProgram{stale})), Outcome::Refused);
    EXPECT_EQ(controller->LoadedProgram(), brought);
}

}  // namespace
}  // namespace controller_test
