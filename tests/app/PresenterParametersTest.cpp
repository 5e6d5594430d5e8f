#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "app/PresenterFixture.h"
#include "core/Translation.h"

namespace presenter_test {
namespace {

using Parameters = CommandTest;

TEST_F(Parameters, SettersMarkAParameterModifiedOnlyWhenItChanges) {
    params->PierceHeight.SetValue(3.0f, false);
    presenter->SetPierceHeight(3.0f);
    EXPECT_FALSE(params->PierceHeight.modified.load());
    presenter->SetPierceHeight(3.5f);
    EXPECT_TRUE(params->PierceHeight.modified.load());
    EXPECT_EQ(presenter->GetPierceHeight(), 3.5f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    params->CuttingFeedRate.SetValue(nan, false);
    presenter->SetCuttingFeedRate(nan);  // not a number never equals itself
    EXPECT_TRUE(params->CuttingFeedRate.modified.load());

    params->SetPointVoltage.SetValue(40.0f, false);
    presenter->AdjustSetPointVoltage(-50.0f);
    EXPECT_EQ(presenter->GetSetPointVoltage(), 10.0f);
    presenter->AdjustSetPointVoltage(2.5f);
    EXPECT_EQ(presenter->GetSetPointVoltage(), 12.5f);
}

TEST_F(Parameters, DerivedQueriesReadTheRightInputsAndModes) {
    params->Version.Set(123u);
    EXPECT_FLOAT_EQ(presenter->GetVersion(), 1.23f);
    EXPECT_EQ(presenter->GetSourcePartList(), presenter->GetSourcePartTree());
    EXPECT_NE(presenter->GetSourcePartList(), nullptr);
    EXPECT_NE(presenter->GetProcessedPartList(), nullptr);

    // The laser pointer moves the tool read-out by its offset while it is on.
    params->CurrentPosition.Set(Position(10, 20, 5, 0, 0, 0));
    params->LaserOffset.Set(Point(1.5f, -2.0f));
    EXPECT_EQ(presenter->GetToolPosition().x, 10.0f);
    params->LaserEnabled.Set(true);
    EXPECT_EQ(presenter->GetToolPosition().x, 11.5f);
    EXPECT_EQ(presenter->GetToolPosition().y, 18.0f);
    EXPECT_EQ(presenter->GetToolPosition().z, 5.0f);

    // Torch: the output in plasma mode, the flame sequence in oxy-fuel mode.
    OutputPin torch;
    torch.pin = 3;
    params->TorchSpindleOutput.Set(torch);
    params->OutputsState.Set(0x4u);
    params->MachineMode.Set(MachineModes::Vavere);
    EXPECT_TRUE(presenter->IsTorchOn());
    params->MachineMode.Set(MachineModes::Oxycut);
    EXPECT_FALSE(presenter->IsTorchOn());
    params->OxyCutState.Set(2u);
    EXPECT_TRUE(presenter->IsTorchOn());

    // Limits: the minus inputs of X, Y and Z, or a soft-limit stop.
    struct LimitCase {
        int axis;
        uint64_t inputs;
        uint32_t fault;
        bool active;
    };
    const std::vector<LimitCase> limits = {
        {0, 0x1, 0, true}, {2, 0x1, 0, true}, {3, 0x1, 0, false}, {0, 0x0, 0, false}, {0, 0x0, 3, true},
        {0, 0x0, 2, false},
    };
    for (const LimitCase& c : limits) {
        for (auto& axis : params->Axes)
            axis.LimitMinusInput.Set(InputPin{});
        InputPin pin;
        pin.pin = 1;
        params->Axes[static_cast<size_t>(c.axis)].LimitMinusInput.Set(pin);
        params->InputsState.Set(c.inputs);
        params->StopFault.Set(c.fault);
        EXPECT_EQ(presenter->IsLimitActive(), c.active) << "axis " << c.axis << " fault " << c.fault;
    }
}

TEST_F(Parameters, DrivesAndLinkGateTorchAndFeedOverride) {
    params->ServoOn.Set(false);
    EXPECT_FALSE(presenter->SetTorch(true));
    params->FeedRateOverride.SetValue(80u, false);
    EXPECT_FALSE(presenter->SetFeedRateOverride(99.7f));  // no link: nothing written
    EXPECT_EQ(params->FeedRateOverride.Get(), 80u);

    params->DeviceName.Set(address);
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsConnected());
    EXPECT_TRUE(presenter->SetFeedRateOverride(99.7f));
    EXPECT_EQ(params->FeedRateOverride.Get(), 99u);
    EXPECT_FLOAT_EQ(presenter->GetFeedRateOverride(), 99.0f);
}

// The torch by hand that cannot act says why, in the words a command button
// that cannot act uses: without a link (on or off, whatever the drives), with
// the drives off, while the machine runs and in an emergency stop. A torch
// switch the controller takes says nothing.
TEST_F(Parameters, ATorchSwitchThatCannotActSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> before;
        bool on;
        const char* why;  // nullptr: taken
    };
    const auto nothing = [] {};
    // The board reports its drives on in every status read, so the drives
    // are turned off by hand between two turns of the poll and kept off by
    // holding the poll until the torch has been asked.
    std::unique_lock<std::recursive_mutex> pollHeld;
    const Case cases[] = {
        {"no link, on", nothing, true, "whyNoLink"},
        {"no link, off", nothing, false, "whyNoLink"},
        {"no link, drives off", [&] { params->ServoOn.Set(false); }, true, "whyNoLink"},
        {"drives off",
         [&] {
             params->DeviceName.Set(address);
             presenter->CmdReset();
             ASSERT_TRUE(AwaitBoardCommands());
             ASSERT_TRUE(presenter->IsConnected());
             pollHeld = presenter->Controller().Lock();
             params->ServoOn.Set(false);
         },
         true, "whyServoOff"},
        {"jogging",
         [&] {
             params->ServoOn.Set(true);
             pollHeld.unlock();
             ASSERT_TRUE(presenter->CmdJog(0, JogDirection::Plus, false));
             ASSERT_TRUE(Eventually([&] { return presenter->Controller().PendingAsks() == 0; }));
         },
         true, "whyRunning"},
        {"idle, on",
         [&] {
             ASSERT_TRUE(presenter->CmdJogOff(0));
             ASSERT_TRUE(Eventually([&] { return presenter->IsIdle(); }));
         },
         true, nullptr},
        {"idle, off", nothing, false, nullptr},
        {"emergency stop",
         [&] {
             simulator->WithMachine([](boardsim::BoardMachine& m) { m.InjectStopFault(1, 0); });
             ASSERT_TRUE(Eventually(
                 [&] { return presenter->GetMotionState() == static_cast<int32_t>(MotionStates::EmergencyStop); }));
         },
         true, "whyEmergency"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.before());
        view.errors.clear();
        EXPECT_EQ(presenter->SetTorch(c.on), c.why == nullptr);
        if (c.why == nullptr)
            EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        else
            EXPECT_EQ(view.errors, std::vector<std::string>{Translate(c.why)});
    }
}

TEST_F(Parameters, MachineConfigurationIsStoredAndAFailedStoreIsShown) {
    MachineConfig config;
    presenter->GetMachineConfig(config);
    config.Kerf = 1.75f;
    presenter->SetMachineConfig(config, true);
    EXPECT_TRUE(view.errors.empty());
    MachineParameters reloaded;
    {
        CncDb settings(db.Path());
        reloaded.LoadFromDb(settings);
    }
    EXPECT_FLOAT_EQ(reloaded.Kerf.Get(), 1.75f);

    config.Kerf = 2.0f;
    DatabaseFileName = db.File("missing-folder/ZuCnc.db");
    presenter->SetMachineConfig(config, true);
    EXPECT_EQ(presenter->GetLastErrorCode(), ecSaveFile);
    EXPECT_FLOAT_EQ(presenter->GetKerf(), 2.0f);  // the values stay in use
}

}  // namespace
}  // namespace presenter_test
