#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "app/PresenterFixture.h"
#include "app/presenter/ZuRirovoContract.h"
#include "core/PasswordHash.h"
#include "core/Translation.h"
#include "shell/StartupChecks.h"

namespace presenter_test {
namespace {

// The plasma contract reaches the main one through a single virtual base.
static_assert(std::is_base_of_v<ZuMainContract::Presenter, ZuRirovoContract::Presenter>);
static_assert(std::is_base_of_v<ZuMainContract::Presenter, ZuCncPresenter>);
static_assert(std::is_abstract_v<ZuCncPresenter>);

std::string Text(ErrorCode code) { return GetErrorCodeText(code); }

TEST_F(PresenterTest, StartOnTheDefaultDatabaseResetsRunTimeState) {
    params->OxyCutState.modified.store(false);
    presenter.reset();
    presenter = std::make_unique<PanelPresenter>(*params, controller_test::FastTiming());
    presenter->SetView(&view);
    EXPECT_EQ(params->OxyCutState.Get(), 0u);
    EXPECT_TRUE(params->OxyCutState.modified.load());

    params->ServoOn.Set(false);
    params->StopPositionState.Set(2);
    params->ProgramOffset.Set(Position(1, 2, 3, 4, 5, 6));
    params->OutputsState.Set(7u);
    params->FeedRateOverride.Set(40u);
    presenter->Start();
    EXPECT_EQ(params->FeedRateOverride.Get(), 100u);
    EXPECT_TRUE(params->ServoOn.Get());
    EXPECT_EQ(params->StopPositionState.Get(), 0u);
    EXPECT_EQ(params->ProgramOffset.Get().x, 0.0f);
    EXPECT_EQ(params->ProgramOffset.Get().c, 0.0f);
    EXPECT_EQ(params->OutputsState.Get(), 0u);
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(PresenterTest, ListenersHearCodesInTheOrderAdded) {
    presenter->NotifyListeners(0);  // none yet: nothing happens
    std::vector<std::string> heard;
    presenter->AddListener([&](int32_t code) { heard.push_back("a" + std::to_string(code)); });
    presenter->AddListener([&](int32_t code) { heard.push_back("b" + std::to_string(code)); });
    presenter->NotifyListeners(0);
    presenter->OnProgramProgress(7);  // progress always means display state only
    EXPECT_EQ(heard, (std::vector<std::string>{"a0", "b0", "a1", "b1"}));
}

TEST_F(PresenterTest, ErrorsReachTheViewWithTheirCodeAndArguments) {
    presenter->ShowError(ecControllerError);
    presenter->ShowError(ecLoadProgram, "Unknown error E1022", 12);
    ASSERT_EQ(view.errors.size(), 2u);
    EXPECT_EQ(view.errors[0], Text(ecControllerError));
    char expected[256];
    std::snprintf(expected, sizeof expected, Text(ecLoadProgram).c_str(), "Unknown error E1022", 12);
    EXPECT_EQ(view.errors[1], expected);
    EXPECT_EQ(presenter->GetLastErrorCode(), ecLoadProgram);

    presenter->ShowError(static_cast<ErrorCode>(99));  // no text exists for it
    EXPECT_EQ(view.errors.back(), "Erro 99");
}

// The load-program text used to be filled by printf from a variadic list
// started on an enum parameter: shown without arguments it read whatever lay
// in the argument registers, and a message holding a conversion was taken
// apart. Its place holders now take exactly what was passed.
TEST_F(PresenterTest, LoadProgramErrorFillsOnlyWhatWasPassed) {
    const std::string format = Text(ecLoadProgram);
    const size_t messageAt = format.find("%s");
    const size_t lineAt = format.find("%d");
    ASSERT_NE(messageAt, std::string::npos);
    ASSERT_NE(lineAt, std::string::npos);
    const auto filled = [&](const std::string& message, const std::string& line) {
        return format.substr(0, messageAt) + message + format.substr(messageAt + 2, lineAt - messageAt - 2) +
               line + format.substr(lineAt + 2);
    };
    presenter->ShowError(ecLoadProgram);
    EXPECT_EQ(view.errors.back(), filled("", "0"));
    presenter->ShowError(ecLoadProgram, "Bad word %d %s", -3);
    EXPECT_EQ(view.errors.back(), filled("Bad word %d %s", "-3"));
    presenter->ShowError(ecLoadProgram, nullptr, 5);
    EXPECT_EQ(view.errors.back(), filled("", "5"));
    presenter->ShowError(ecControllerError, "ignored", 1);  // its text has no place holders
    EXPECT_EQ(view.errors.back(), Text(ecControllerError));
}

struct FaultCase {
    int fault;
    int subCode;
    std::vector<uint16_t> servoPins;  // ServoError input of axes 0.., 0 = unassigned
    int light;                        // -1: no lamp call
    int code;
    std::string text;                 // when no code text applies
};

TEST_F(PresenterTest, EachStopFaultShowsItsCodeAndLamp) {
    const std::vector<FaultCase> cases = {
        {1, 0, {}, 1, ecEStopFault, ""},
        {2, 1, {}, 1, ecLimitYFault, ""},
        {2, 9, {}, 1, ecLimitXFault, ""},
        {3, 5, {}, 1, ecSoftLimitCFault, ""},
        {3, -1, {}, 1, ecSoftLimitXFault, ""},
        {4, 0, {}, 2, ecCollisionFault, ""},
        {5, 0, {}, 1, ecArcLostFault, ""},
        {6, 0, {}, 2, ecTouchFault, ""},
        {7, 2, {}, 1, ecServoFault, ""},
        {7, 2, {4, 4, 4, 4, 4, 4}, 1, ecServoFault, ""},
        {7, 2, {4, 0, 5}, 1, ecServoZFault, ""},
        {7, 8, {4, 5}, 1, ecServoXFault, ""},
        {8, 0, {}, 2, ecCommFault, ""},
        {12, 0, {}, -1, ecNoError, "Erro 12"},
        {-3, 0, {}, -1, ecNoError, "Erro -3"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE("fault " + std::to_string(c.fault) + " sub " + std::to_string(c.subCode));
        for (int a = 0; a < 6; ++a) {
            InputPin pin;
            pin.pin = a < static_cast<int>(c.servoPins.size()) ? c.servoPins[static_cast<size_t>(a)] : 0;
            params->Axes[static_cast<size_t>(a)].ServoError.Set(pin);
        }
        params->StopFault.Set(static_cast<uint32_t>(c.fault));
        params->StopFaultSubCode.Set(static_cast<uint32_t>(c.subCode));
        presenter->calls.clear();
        view.errors.clear();
        presenter->OnStopFault();
        const std::vector<std::string> lamps =
            c.light < 0 ? std::vector<std::string>{}
                        : std::vector<std::string>{"SetStatusLight " + std::to_string(c.light)};
        EXPECT_EQ(presenter->calls, lamps);
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_EQ(view.errors[0], c.text.empty() ? Text(static_cast<ErrorCode>(c.code)) : c.text);
        EXPECT_EQ(presenter->GetLastErrorCode(), c.code);
    }
}

TEST_F(PresenterTest, AFaultIsReportedWhenItComesUpOrChanges) {
    params->StopFault.Set(2u);  // already there at the first frame: not reported
    presenter->Update();
    EXPECT_TRUE(view.errors.empty());
    const std::vector<uint32_t> frames = {2, 3, 3, 0, 0, 2, 2};
    for (uint32_t f : frames) {
        params->StopFault.Set(f);
        presenter->Update();
    }
    EXPECT_EQ(view.errors,
              (std::vector<std::string>{Text(ecSoftLimitXFault), Text(ecLimitXFault)}));
}

class PanelInputTest : public PresenterTest {
protected:
    InputPin Pin(uint16_t n) {
        InputPin pin;
        pin.pin = n;
        return pin;
    }
    void Frame(uint64_t inputs) {
        params->InputsState.Set(inputs);
        presenter->Update();
    }
    static uint64_t Bit(int pin) { return uint64_t{1} << (pin - 1); }
};

TEST_F(PanelInputTest, JogInputsStartSlowAndStopOnRelease) {
    params->Axes[1].JogMinusInput.Set(Pin(3));
    params->Axes[1].JogPlusInput.Set(Pin(64));
    params->ProgramJogForward.Set(Pin(5));
    params->ProgramJogBackwards.Set(Pin(6));
    Frame(Bit(5));  // held at the first frame: no edge
    Frame(0);
    Frame(Bit(3));
    Frame(0);
    Frame(Bit(64));
    Frame(Bit(6));
    Frame(0);
    EXPECT_EQ(presenter->calls,
              (std::vector<std::string>{"CmdProgramJogOff", "CmdJog 1 0 0", "CmdJogOff 1", "CmdJog 1 1 0",
                                        "CmdJogOff 1", "CmdProgramJogOn 0", "CmdProgramJogOff"}));
}

TEST_F(PanelInputTest, AReleasedJogStopsEvenWithTheServoInputOff) {
    params->ServoOnInput.Set(Pin(1));
    params->Axes[0].JogPlusInput.Set(Pin(2));
    params->CycleStopInput.Set(Pin(4));
    Frame(Bit(1));
    Frame(Bit(1) | Bit(2));  // jog starts
    Frame(Bit(2));           // servo input drops while the jog runs
    Frame(0);                // release: the jog must still stop
    Frame(Bit(4));           // other panel inputs stay dead
    Frame(Bit(2));           // a new press is not acted on
    EXPECT_EQ(presenter->calls, (std::vector<std::string>{"CmdJog 0 1 0", "CmdJogOff 0"}));
}

TEST_F(PanelInputTest, OneCommandInputActsPerFrameStartFirst) {
    params->CycleStartInput.Set(Pin(10));
    params->CycleStopInput.Set(Pin(11));
    params->HomeInput.Set(Pin(12));
    params->HomeAxisOrder.Set(std::string("2,0,1"));
    Frame(0);
    Frame(Bit(10) | Bit(11));
    Frame(0);
    presenter->mayStart = false;
    Frame(Bit(10) | Bit(11));
    Frame(0);
    Frame(Bit(12));
    EXPECT_EQ(presenter->calls, (std::vector<std::string>{"CmdCycleStart", "CmdStop", "CmdReference 2 0 1"}));
}

TEST_F(PresenterTest, ReferenceCountersMarkQueuedAxesAfterTheFirstChange) {
    presenter->CmdReset();  // references are the board's: connected, then counters set by hand
    // Connected; the frame that follows the reset up comes after the hand's counters.
    ASSERT_TRUE(Eventually([&] { return presenter->IsConnected() && presenter->Controller().PendingAsks() == 0; }));
    presenter->Controller().StopBackground();
    params->HomingDoneCount.Set(4u);
    params->HomeMultipleDoneCount.Set(1u);
    presenter->ZuCncPresenter::CmdReference({2, 0});
    MotionControllerTestAccess::RunAsks(presenter->Controller());
    presenter->Update();  // counters first seen: only recorded
    params->HomingDoneCount.Set(5u);
    MotionControllerTestAccess::BackgroundStep(presenter->Controller(), 0);
    presenter->Update();
    EXPECT_EQ(view.homedAxes, (std::vector<int32_t>{2}));
    EXPECT_TRUE(presenter->IsAxisReferenced(2));
    EXPECT_FALSE(presenter->IsAxisReferenced(0));
    params->HomingDoneCount.Set(6u);
    params->HomeMultipleDoneCount.Set(2u);
    MotionControllerTestAccess::BackgroundStep(presenter->Controller(), 0);
    presenter->Update();
    EXPECT_EQ(view.homedAxes, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(view.homingDone, 1);
    EXPECT_EQ(presenter->GetReferenceState(), 3);
    EXPECT_FALSE(presenter->IsAxisReferenced(7));  // outside the axes: never referenced
}

// Axes that finish between two frames were once marked one per frame, so the
// last of them never was.
TEST_F(PresenterTest, AxesThatFinishBetweenTwoFramesAreAllMarked) {
    presenter->CmdReset();
    ASSERT_TRUE(Eventually([&] { return presenter->IsConnected() && presenter->Controller().PendingAsks() == 0; }));
    presenter->Controller().StopBackground();
    params->HomingDoneCount.Set(4u);
    params->HomeMultipleDoneCount.Set(1u);
    presenter->ZuCncPresenter::CmdReference({2, 0, 1});
    MotionControllerTestAccess::RunAsks(presenter->Controller());
    presenter->Update();
    params->HomingDoneCount.Set(7u);
    params->HomeMultipleDoneCount.Set(2u);
    MotionControllerTestAccess::BackgroundStep(presenter->Controller(), 0);
    presenter->Update();
    EXPECT_EQ(view.homedAxes, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(view.homingDone, 1);
    for (int32_t axis : {0, 1, 2})
        EXPECT_TRUE(presenter->IsAxisReferenced(axis)) << axis;
}

// A lost link marks the board's counters unknown, and a board switched off
// and on counts from 0 again: both once read as a finished homing, so the
// presenter said "done" and called the view's handler while it could not
// reach the board, and kept every axis referenced.
TEST_F(CommandTest, AHomingIsDoneOnlyWhenTheBoardSaysSo) {
    struct Case {
        const char* name;
        bool powerCycle;  // the board restarts while the link is down
    };
    constexpr Case kCases[] = {{"link lost", false}, {"switched off and on", true}};
    presenter->Start();
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsConnected());
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(5); });
    // A few frames, after which the homing must still be the one finished.
    const auto noNewHoming = [&] {
        for (int frame = 0; frame < 5; ++frame) {
            PollTurns(1);
            presenter->Update();
        }
        EXPECT_EQ(view.homingDone, 1);
        EXPECT_NE(presenter->GetReferenceState(), 3);
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        view.homingDone = 0;
        view.homedAxes.clear();
        presenter->CmdReference({2, 0, 1});
        ASSERT_TRUE(Eventually([&] {
            presenter->Update();
            return presenter->GetReferenceState() == 3 && view.homedAxes.size() == 3;
        }));
        ASSERT_TRUE(Eventually([&] { return presenter->Controller().CurrentStateId() == MotionStates::Idle; }));
        presenter->SetReferenceState(0);  // the operator closed the dialog
        EXPECT_EQ(view.homingDone, 1);

        simulator->SetLinkLost(true);
        ASSERT_TRUE(Eventually([&] {
            presenter->Update();
            return !presenter->IsConnected();
        }));
        noNewHoming();
        for (int axis : {0, 1, 2})
            EXPECT_FALSE(presenter->IsAxisReferenced(axis)) << "axis " << axis << " while the board is away";

        if (c.powerCycle)
            simulator->PowerCycle();
        simulator->SetLinkLost(false);
        ASSERT_TRUE(Eventually([&] {
            presenter->Update();
            return std::find(view.errors.begin(), view.errors.end(), Translate("msgLinkBack")) != view.errors.end();
        }));
        view.errors.clear();
        presenter->CmdReset();
        ASSERT_TRUE(AwaitBoardCommands());
        ASSERT_TRUE(presenter->IsConnected());
        noNewHoming();
        // A board that only lost the link kept its references.
        for (int axis : {0, 1, 2})
            EXPECT_EQ(presenter->IsAxisReferenced(axis), !c.powerCycle) << "axis " << axis << " back";
    }
}

TEST_F(PresenterTest, HomeAxisOrderSkipsPiecesThatNameNoAxis) {
    const std::vector<std::pair<std::string, std::vector<int32_t>>> cases = {
        {"", {}},
        {"2,0,1", {2, 0, 1}},
        {" 2 , 1", {2, 1}},
        {"2,,1", {2, 1}},
        {"x,1,2y,6,-1,5", {1, 2, 5}},
        {"99999999999999999999,3", {3}},
    };
    for (const auto& [text, axes] : cases) {
        params->HomeAxisOrder.Set(text);
        EXPECT_EQ(presenter->GetHomeAxisOrder(), axes) << "\"" << text << "\"";
    }
}

TEST_F(PresenterTest, SettingsRoundTripAndDamagedValuesFallBack) {
    CncDb settings(db.Path());
    EXPECT_TRUE(ZuCncPresenter::WriteBoolSetting(settings, "b", true));
    EXPECT_TRUE(ZuCncPresenter::WriteFloatSetting(settings, "f", 2.5f));
    EXPECT_TRUE(ZuCncPresenter::WritePositionSetting(settings, "p", Position(1, -2, 3.5f, 0, 0, 6)));
    EXPECT_TRUE(ZuCncPresenter::ReadBoolSetting(settings, "b", false));
    EXPECT_FLOAT_EQ(ZuCncPresenter::ReadFloatSetting(settings, "f", 0), 2.5f);
    const Position p = ZuCncPresenter::ReadPositionSetting(settings, "p", Position());
    EXPECT_EQ(p.y, -2.0f);
    EXPECT_EQ(p.z, 3.5f);
    EXPECT_EQ(p.c, 6.0f);

    // Missing keys give the default.
    EXPECT_TRUE(ZuCncPresenter::ReadBoolSetting(settings, "nb", true));
    EXPECT_FLOAT_EQ(ZuCncPresenter::ReadFloatSetting(settings, "nf", 1.25f), 1.25f);
    EXPECT_EQ(ZuCncPresenter::ReadPositionSetting(settings, "np", Position(4.0f)).b, 4.0f);

    // Only the exact text "1" is true; a damaged number gives the default.
    for (const char* text : {"true", " 1", "10"}) {
        settings.SetSetting("b", text);
        EXPECT_FALSE(ZuCncPresenter::ReadBoolSetting(settings, "b", true)) << text;
    }
    settings.SetSetting("f", "abc");
    EXPECT_FLOAT_EQ(ZuCncPresenter::ReadFloatSetting(settings, "f", 7.0f), 7.0f);
    settings.SetSetting("f", "1e999");
    EXPECT_FLOAT_EQ(ZuCncPresenter::ReadFloatSetting(settings, "f", 7.0f), 7.0f);
    settings.SetSetting("f", "  3.5mm");
    EXPECT_FLOAT_EQ(ZuCncPresenter::ReadFloatSetting(settings, "f", 7.0f), 3.5f);
    settings.SetSetting("p", "1,2,oops");
    const Position partial = ZuCncPresenter::ReadPositionSetting(settings, "p", Position(9.0f));
    EXPECT_EQ(partial.y, 2.0f);
    EXPECT_EQ(partial.z, 0.0f);
    settings.SetSetting("p", "oops");
    EXPECT_EQ(ZuCncPresenter::ReadPositionSetting(settings, "p", Position(9.0f)).x, 9.0f);
    for (const char* text : {"nan", "inf", "1e300"}) {
        settings.SetSetting("f", text);
        EXPECT_FLOAT_EQ(ZuCncPresenter::ReadFloatSetting(settings, "f", 7.0f), 7.0f) << text;
    }
}

TEST_F(PresenterTest, ConfigPasswordIsStoredAsAHashAndChecksOnlyTheLastOneExactly) {
    EXPECT_FALSE(presenter->HasConfigPassword());
    presenter->SetConfigPassword("4321");
    presenter->SetConfigPassword("1234");
    EXPECT_TRUE(presenter->HasConfigPassword());
    EXPECT_TRUE(presenter->CheckConfigPassword("1234"));
    for (const char* typed : {"4321", "", "123", "12345", " 1234"}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(presenter->CheckConfigPassword(typed));
    }
    const std::string row = CncDb(db.Path()).GetSetting("ConfigPassowrd", "");
    EXPECT_TRUE(IsPasswordHash(row)) << row;
    EXPECT_EQ(row.find("1234"), std::string::npos) << row;

    presenter->SetConfigPassword("");  // the empty text removes the lock
    EXPECT_FALSE(presenter->HasConfigPassword());
    EXPECT_EQ(CncDb(db.Path()).GetSetting("ConfigPassowrd", "none"), "");
}

// A password that was not stored used to go only to the log: the operator
// left believing the configuration was locked.
TEST_F(PresenterTest, APasswordThatCannotBeStoredIsShownAndTheOldOneStays) {
    presenter->SetConfigPassword("old");
    ASSERT_TRUE(view.errors.empty());
    {
        // Another writer holds the database: the store is refused at once.
        SQLite::Database other(db.Path(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        presenter->SetConfigPassword("new");
        EXPECT_EQ(view.errors.size(), 1u);
        EXPECT_EQ(presenter->GetLastErrorCode(), ecSaveFile);
        other.exec("ROLLBACK");
    }
    EXPECT_TRUE(presenter->CheckConfigPassword("old"));
    EXPECT_FALSE(presenter->CheckConfigPassword("new"));

    // A database that cannot even be opened is shown too, never thrown at the dialog.
    DatabaseFileName = db.File("missing-folder/ZuCnc.db");
    EXPECT_NO_THROW(presenter->SetConfigPassword("new"));
    EXPECT_EQ(view.errors.size(), 2u);
}

// The dialog asks whether a password is set each time it opens: a store that
// cannot be read keeps the configuration locked, and nothing unlocks it.
TEST_F(PresenterTest, AnUnreadablePasswordStoreKeepsTheConfigurationLocked) {
    presenter->SetConfigPassword("old");
    {
        SQLite::Database other(db.Path(), SQLite::OPEN_READWRITE);
        other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE");
        EXPECT_TRUE(presenter->HasConfigPassword());
        EXPECT_FALSE(presenter->CheckConfigPassword("old"));
        other.exec("ROLLBACK");
    }
    DatabaseFileName = db.File("missing-folder/ZuCnc.db");
    bool locked = false;
    EXPECT_NO_THROW(locked = presenter->HasConfigPassword());
    EXPECT_TRUE(locked);
    EXPECT_FALSE(presenter->CheckConfigPassword("old"));
}

TEST_F(PresenterTest, APasswordStoredAsTypedStillUnlocksAndIsHashedAtItsFirstUse) {
    CncDb(db.Path()).SetSetting("ConfigPassowrd", "Abc");
    EXPECT_TRUE(presenter->HasConfigPassword());
    for (const char* typed : {"Ab", "Abcd", "abc"}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(presenter->CheckConfigPassword(typed));
    }
    EXPECT_EQ(CncDb(db.Path()).GetSetting("ConfigPassowrd", ""), "Abc");  // a wrong guess changes nothing

    EXPECT_TRUE(presenter->CheckConfigPassword("Abc"));
    const std::string row = CncDb(db.Path()).GetSetting("ConfigPassowrd", "");
    EXPECT_TRUE(IsPasswordHash(row)) << row;
    EXPECT_TRUE(presenter->CheckConfigPassword("Abc"));
    EXPECT_FALSE(presenter->CheckConfigPassword("Ab"));
}

TEST_F(PresenterTest, SavedParametersComeBackAtTheNextStart) {
    presenter->Start();
    params->Kerf.Set(2.25f);
    params->RirovoStartCount.Set(17u);
    presenter->SaveParameters();
    EXPECT_TRUE(view.errors.empty());

    MachineParameters reloaded;
    CncDb settings(db.Path());
    reloaded.LoadFromDb(settings);
    EXPECT_FLOAT_EQ(reloaded.Kerf.Get(), 2.25f);
    EXPECT_EQ(reloaded.RirovoStartCount.Get(), 17u);
}

TEST_F(PresenterTest, AFailedSaveIsShownAndTheProgramGoesOn) {
    presenter->Start();
    params->Kerf.Set(2.25f);
    DatabaseFileName = db.File("missing-folder/ZuCnc.db");
    presenter->SaveParameters();
    EXPECT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(presenter->GetLastErrorCode(), ecSaveFile);
}

// A save of the work refused because the board is not connected says so: it
// said the machine was running, and waiting for it to stop would not help.
TEST_F(PresenterTest, AWorkSaveRefusedWithoutTheBoardSaysItIsNotConnected) {
    presenter->Start();
    ASSERT_FALSE(presenter->IsConnected());
    EXPECT_FALSE(presenter->SaveWork());
    EXPECT_EQ(presenter->SaveFailureText(), Translate("saveRefusedOffline"));
    EXPECT_NE(presenter->SaveFailureText(), Translate("saveRefusedRunning"));
}

// A start on a file that cannot be the settings database ends with a text
// that says what is wrong and where the file is, and leaves the file as it
// was (an empty file used to get the table Works).
TEST_F(PresenterTest, AStartOnAnUnusableDatabaseSaysWhatIsWrongAndWhereAndChangesNothing) {
    struct Case {
        const char* name;
        std::string contents;
        const char* key;  // of the first line
    };
    const Case kCases[] = {
        {"empty.db", "", "dbNotSettings"},
        {"junk.db", std::string(8192, '\x5a'), "dbDamaged"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = db.File(c.name);
        std::ofstream(path, std::ios::binary) << c.contents;
        DatabaseFileName = path;
        try {
            presenter->Start();
            ADD_FAILURE() << "started";
        } catch (const StartupRefusal& e) {
            EXPECT_EQ(std::string(e.what()).rfind(std::string(Translate(c.key)) + "\n" + path + "\n(", 0), 0u)
                << e.what();
        }
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.contents);
    }
}

// One saved value in a form its parameter cannot read refuses the start with
// a text that names the parameter, the value and the file, not the parser's
// words alone; and the refused start writes nothing (it used to add the
// table Works before it read the values).
TEST_F(PresenterTest, AStartOnAnUnreadableSavedValueNamesItAndLeavesTheFileAsItWas) {
    const struct {
        int id;
        const char* stored;
        const char* named;  // what the refusal says of it, up to the parser's reason
    } kCases[] = {
        {10012, "pino 3", "parameter 10012 LaserOutput: \"pino 3\" (Wrong number of values in point.)"},
        {31, "{\"pin\":1}", "parameter 31 TorchSpindleOutput: \"{\"pin\":1}\" ("},
        {14, "sixty", "parameter 14 SafeZ: \"sixty\" ("},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.stored);
        {
            // Written beside the program, as another tool would: the program's
            // own connection would add Works.
            SQLite::Database file(db.Path(), SQLite::OPEN_READWRITE);
            file.exec("DELETE FROM ConfigParameters");
            SQLite::Statement insert(file, "INSERT INTO ConfigParameters VALUES (?, ?)");
            insert.bind(1, c.id);
            insert.bind(2, c.stored);
            insert.exec();
        }
        std::ifstream in(db.Path(), std::ios::binary);
        const std::string before(std::istreambuf_iterator<char>(in), {});
        try {
            presenter->Start();
            ADD_FAILURE() << "started";
        } catch (const StartupRefusal& e) {
            const std::string text = e.what();
            const std::string head = std::string(Translate("dbBadValue")) + "\n" + c.named;
            EXPECT_EQ(text.rfind(head, 0), 0u) << text;
            EXPECT_EQ(text.substr(text.rfind('\n') + 1), db.Path()) << text;
        }
        std::ifstream after(db.Path(), std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(after), {}) == before) << "the refused start wrote";
    }
}

}  // namespace
}  // namespace presenter_test
