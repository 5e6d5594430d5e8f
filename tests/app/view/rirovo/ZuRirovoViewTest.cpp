#include "app/view/rirovo/ZuRirovoView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "app/PresenterFixture.h"
#include "app/presenter/ZuRirovoPresenter.h"
#include "app/view/rirovo/StartOptions.h"
#include "core/Translation.h"

namespace {

// The plasma view on the plasma presenter, its controller aimed at a board
// simulator that is not connected, so the board refuses what needs it.
class RirovoViewTest : public presenter_test::PresenterTestOf<ZuRirovoPresenter> {
protected:
    void SetUp() override {
        PresenterTestOf<ZuRirovoPresenter>::SetUp();
        mainView = std::make_unique<ZuRirovoView>(presenter.get(), [this] { return nowMs; });
    }
    void TearDown() override {
        mainView.reset();
        PresenterTestOf<ZuRirovoPresenter>::TearDown();
    }

    uint64_t nowMs = 0;
    std::unique_ptr<ZuRirovoView> mainView;
};

// The operator's run through the screen's own keys and buttons: the start
// waits for Z and the origin, F2 starts, F3 stops part-way, and F2 again
// takes the cut up at the stop until every part is cut.
TEST_F(RirovoViewTest, KeysRunStopAndResumeACutOnTheBoard) {
    const char kTwoSquares[] =
        "G21 G90\n"
        "G00 X5 Y0\nM3\nG01 X0 Y0\nG01 X0 Y20\nG01 X20 Y20\nG01 X20 Y0\nG01 X0 Y0\nM5\n"
        "G00 X45 Y0\nM3\nG01 X50 Y0\nG01 X50 Y20\nG01 X70 Y20\nG01 X70 Y0\nG01 X50 Y0\nM5\nM30\n";
    const std::filesystem::path file = std::filesystem::path(scratch) / "squares.nc";
    std::ofstream(file) << kTwoSquares;
    const auto runBoardUntil = [&](const std::function<bool()>& pred) {
        for (int step = 0; step < 3000 && !pred(); ++step) {
            simulator->Advance(20);
            PollTurns(1);
        }
        return pred();
    };
    const auto state = [&] { return presenter->Controller().CurrentStateId(); };
    const AppKey f2 = static_cast<AppKey>(14), f3 = static_cast<AppKey>(15);

    presenter->Start();
    params->TouchSensorEnabled.Set(false);
    params->PierceTime.Set(0.2f);
    params->SafeZ.Set(10.0f);
    mainView->Reset();  // not connected yet: the reset connects
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsConnected());
    mainView->OpenFile(file.string(), false);
    // The file is read beside the frames and handed over by one of them.
    for (int frame = 0; frame < 5000 && presenter->IsProgramLoadRunning(); ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        presenter->Update();
    }
    ASSERT_FALSE(presenter->GetContours().empty());

    // Without Z referenced and an origin, F2 starts nothing and says why.
    mainView->OnKeyPressed(f2, false, false);
    EXPECT_EQ(state(), MotionStates::Idle);
    EXPECT_EQ(mainView->errorMessage, Translate("whyNotReferenced"));
    mainView->errorMessage.clear();

    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(5); });
    presenter->CmdReference({2, 0, 1});
    ASSERT_TRUE(Eventually([&] {
        presenter->Update();
        return presenter->GetReferenceState() == 3;
    }));
    ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
    mainView->OnKeyPressed(static_cast<AppKey>(18), false, false);  // F6: origin here
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsOriginSet());

    simulator->SetTimeScale(0);
    mainView->OnKeyPressed(f2, false, false);
    presenter->CompleteCycleStart();
    EXPECT_EQ(state(), MotionStates::Execute);
    ASSERT_TRUE(runBoardUntil([&] {
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        return s.arcOn && s.position.x > 40 && s.position.y > 5;
    }));
    mainView->OnKeyPressed(f3, false, false);
    ASSERT_TRUE(runBoardUntil([&] { return state() == MotionStates::Idle; }));
    ASSERT_EQ(presenter->GetStopPositionState(), static_cast<int32_t>(StopPositionState::UserStop));
    EXPECT_TRUE(presenter->HasEnabledProfiles());

    mainView->OnKeyPressed(f2, false, false);  // resumes at the stop
    presenter->CompleteCycleStart();
    EXPECT_EQ(state(), MotionStates::Execute);
    EXPECT_EQ(presenter->GetStopPositionState(), static_cast<int32_t>(StopPositionState::None));
    ASSERT_TRUE(runBoardUntil([&] { return state() == MotionStates::Idle; }));
    EXPECT_FALSE(presenter->HasEnabledProfiles());
    EXPECT_TRUE(mainView->errorMessage.empty()) << mainView->errorMessage;
}

TEST_F(RirovoViewTest, RefusedStartKeepsTheResumePoint) {
    params->StopPositionState.Set(static_cast<int32_t>(StopPositionState::UserStop));
    EXPECT_FALSE(mainView->StartFrom(static_cast<int32_t>(StartOption::LastStopPos)));
    EXPECT_EQ(params->StopPositionState.Get(), static_cast<int32_t>(StopPositionState::UserStop));
    EXPECT_FALSE(mainView->errorMessage.empty());
}

TEST_F(RirovoViewTest, RefusedZeroLeavesTheOriginUnset) {
    ASSERT_FALSE(presenter->IsOriginSet());
    mainView->SetOrigin(0);
    EXPECT_FALSE(presenter->IsOriginSet());
}

TEST_F(RirovoViewTest, HelpKeyOpensTheHelpWindowAndOtherKeysReachTheJogging) {
    mainView->OnKeyPressed(AppKey::F1, false, false);
    EXPECT_TRUE(mainView->helpOpen);
    params->ServoOn.Set(false);
    mainView->OnKeyPressed(AppKey::Right, false, false);
    EXPECT_EQ(mainView->KeyJogMode(), JogMode::None);
}

// Escape resets the machine (here, not yet connected, the reset connects),
// except while the help window is open: then it closes the window and does
// nothing else.
TEST_F(RirovoViewTest, EscapeOverTheHelpWindowClosesItAndResetsNothing) {
    struct Case {
        const char* name;
        bool helpOpen;
        bool connects;
    };
    const Case cases[] = {{"help open", true, false}, {"main screen", false, true}};
    presenter->Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mainView->helpOpen = c.helpOpen;
        mainView->OnKeyPressed(AppKey::Escape, false, false);
        mainView->OnKeyReleased(AppKey::Escape, false, false);
        ASSERT_TRUE(AwaitBoardCommands());
        EXPECT_FALSE(mainView->helpOpen);
        EXPECT_EQ(presenter->IsConnected(), c.connects);
    }
}

}  // namespace
