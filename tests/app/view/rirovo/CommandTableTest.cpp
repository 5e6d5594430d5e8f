#include "app/view/rirovo/CommandTable.h"

#include <gtest/gtest.h>

#include "FakeActions.h"
#include "FakePresenter.h"

namespace screen_test {
namespace {

// Bit i: button i enabled.
uint32_t EnabledMask(std::vector<CommandButton>& buttons) {
    uint32_t mask = 0;
    for (size_t i = 0; i < buttons.size(); ++i)
        mask |= buttons[i].isEnabled() ? 1u << i : 0u;
    return mask;
}

TEST(CommandTable, EnabledButtonsPerMachineState) {
    constexpr uint32_t kAll = 0x1FF;
    constexpr uint32_t kPrograms = 1u << 6, kReset = 1u << 8, kStop = 1u << 1, kManual = 1u << 2;
    struct Case {
        const char* name;
        int32_t motionState;
        bool servo, zReferenced, originSet;
        uint32_t enabled;
    };
    const Case cases[] = {
        {"idle and ready", 2, true, true, true, kAll},
        {"origin not set", 2, true, true, false, kAll & ~1u},
        {"z not referenced", 2, true, false, true, kAll & ~(1u | 1u << 4)},
        {"servo off", 2, false, true, true, kPrograms | kReset},
        {"emergency stop", 7, true, true, true, kPrograms | kReset},
        {"disconnected", 1, true, true, true, kManual | kPrograms | kReset},
        {"executing", 5, true, true, true, kStop | kManual | kPrograms | kReset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresenter presenter;
        FakeActions actions(presenter);
        presenter.motionState = c.motionState;
        presenter.servoOn = c.servo;
        presenter.referenced[2] = c.zReferenced;
        presenter.originSet = c.originSet;
        std::vector<CommandButton> buttons = MakeCommandButtons(presenter, actions, [] { return true; });
        ASSERT_EQ(buttons.size(), 9u);
        EXPECT_EQ(EnabledMask(buttons), c.enabled);
    }
}

TEST(CommandTable, ActionsInButtonOrder) {
    FakePresenter presenter;
    FakeActions actions(presenter);
    std::vector<CommandButton> buttons = MakeCommandButtons(presenter, actions, [] { return true; });
    for (CommandButton& b : buttons)
        b.onClick(false, false);
    EXPECT_EQ(presenter.calls,
              (std::vector<std::string>{"CmdCycleStart", "SetStopPositionState 0", "SetStatusLight 3", "MotionStop",
                                        "OpenManualCut", "GoToOrigin", "SetOrigin 0", "Align", "OpenLoadDialog",
                                        "Reference", "Reset"}));
}

TEST(CommandTable, SetOriginMaskShiftWinsOverCtrl) {
    EXPECT_EQ(SetOriginMask(false, false), 0);
    EXPECT_EQ(SetOriginMask(false, true), 1);
    EXPECT_EQ(SetOriginMask(true, false), 2);
    EXPECT_EQ(SetOriginMask(true, true), 2);
}

TEST(CommandTable, StartOpensItsPopupOnlyWhileAStopIsPending) {
    FakePresenter presenter;
    FakeActions actions(presenter);
    std::vector<CommandButton> buttons = MakeCommandButtons(presenter, actions, [] { return true; });
    CommandButton& start = buttons[CommandIndex::Start];
    ASSERT_TRUE(start.popup);
    EXPECT_FALSE(start.opensPopup());
    presenter.stopState = 1;
    EXPECT_TRUE(start.opensPopup());
    for (size_t i = 1; i < buttons.size(); ++i)
        EXPECT_FALSE(buttons[i].popup) << i;
}

}  // namespace
}  // namespace screen_test
