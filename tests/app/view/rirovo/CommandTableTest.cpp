/*
 * Builds the row of command buttons over a fake presenter and fake actions and checks when each
 * button is enabled, what it does when clicked and what it says when refused. A case describes the
 * machine, SetMachine copies it into the presenter, and the buttons' callbacks then read that
 * state when they are called. Clicks and messages from both fakes end up in the presenter's one
 * call list, so a single comparison covers their order. Buttons are identified by their position,
 * so moving one in the table changes the masks here and the expected sequence of actions.
 */
#include "app/view/rirovo/CommandTable.h"

#include <gtest/gtest.h>

#include <string>

#include "FakeActions.h"
#include "FakePresenter.h"
#include "core/Translation.h"

namespace screen_test {
namespace {

// Bit i: button i enabled.
uint32_t EnabledMask(std::vector<CommandButton>& buttons) {
    // One bit per button in a 32-bit mask: with Start (0) and Reset (8) alone enabled the result
    // would be 1 + 256 = 257.
    uint32_t mask = 0;
    for (size_t i = 0; i < buttons.size(); ++i)
        mask |= buttons[i].isEnabled() ? 1u << i : 0u;
    return mask;
}

// The machine as a case of a table describes it.
template <class Case>
void SetMachine(FakePresenter& presenter, const Case& c) {
    // The tests have their own local Case types; the template accepts any with these field names.
    presenter.motionState = c.motionState;
    presenter.servoOn = c.servo;
    // Only Z's reference is set from the case; the other axes keep the fake's defaults.
    presenter.referenced[2] = c.zReferenced;
    presenter.originSet = c.originSet;
    // An empty file name stands for no program loaded.
    presenter.programFile = c.program ? "part.nc" : "";
}

TEST(CommandTable, EnabledButtonsPerMachineState) {
    // Nine low bits, one for each button from 0 to 8.
    constexpr uint32_t kAll = 0x1FF;
    constexpr uint32_t kPrograms = 1u << 6, kReset = 1u << 8, kStop = 1u << 1, kManual = 1u << 2;
    struct Case {
        const char* name;
        int32_t motionState;
        bool servo, zReferenced, originSet, program;
        uint32_t enabled;
    };
    // Expected masks are either everything less some bits or a short list of what remains. Without
    // Z's reference, bits 0, 3 and 4 drop out (start, go to origin, set origin): 0x1FF - 25 =
    // 0x1E6. While executing, stop, manual cut and reset remain: 2 + 4 + 256 = 262. Reset is
    // enabled in every case.
    const Case cases[] = {
        {"idle and ready", 2, true, true, true, true, kAll},
        {"origin not set", 2, true, true, false, true, kAll & ~1u},
        {"no program", 2, true, true, true, false, kAll & ~1u},
        {"z not referenced", 2, true, false, true, true, kAll & ~(1u | 1u << 3 | 1u << 4)},
        {"servo off", 2, false, true, true, true, kPrograms | kReset},
        {"emergency stop", 7, true, true, true, true, kPrograms | kReset},
        {"disconnected", 1, true, true, true, true, kManual | kPrograms | kReset},
        // A program cannot be loaded from under the board.
        {"executing", 5, true, true, true, true, kStop | kManual | kReset},
        {"held", 6, true, true, true, true, kStop | kManual | kReset},
        {"jogging", 4, true, true, true, true, kStop | kManual | kReset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new presenter for each case keeps state from leaking into the next. It is declared
        // before the actions, which hold a reference to it.
        FakePresenter presenter;
        FakeActions actions(presenter);
        SetMachine(presenter, c);
        std::vector<CommandButton> buttons = MakeCommandButtons(presenter, actions, [] { return true; });
        // The count is checked first because the mask alone would not show a missing button where
        // that button is expected to be disabled.
        ASSERT_EQ(buttons.size(), 9u);
        EXPECT_EQ(EnabledMask(buttons), c.enabled);
    }
}

// A button that cannot act says why when pressed, naming the first thing
// the operator has to do; one that can says nothing.
TEST(CommandTable, ARefusedButtonSaysWhy) {
    struct Case {
        const char* name;
        int32_t motionState;
        bool servo, zReferenced, originSet, program;
        int32_t button;
        const char* why;  // null: enabled
    };
    // Several cases lack more than one thing, which fixes the order of the reasons. Start with no
    // reference, no origin and no program must name the reference alone; the missing program and
    // origin are reported only once Z is referenced.
    const Case cases[] = {
        {"start without a link", 1, true, true, true, true, CommandIndex::Start, "whyNoLink"},
        {"start in an emergency stop", 7, true, true, true, true, CommandIndex::Start, "whyEmergency"},
        {"start while cutting", 5, true, true, true, true, CommandIndex::Start, "whyRunning"},
        {"start with the drives off", 2, false, true, true, true, CommandIndex::Start, "whyServoOff"},
        {"start before a reference", 2, true, false, false, false, CommandIndex::Start, "whyNotReferenced"},
        {"start without a program", 2, true, true, true, false, CommandIndex::Start, "whyNoProgram"},
        {"start without an origin", 2, true, true, false, true, CommandIndex::Start, "whyNoOrigin"},
        {"go to the origin before a reference", 2, true, false, false, true, CommandIndex::Origin, "whyNotReferenced"},
        {"stop without a link", 1, true, true, true, true, CommandIndex::Stop, "whyNoLink"},
        {"load while cutting", 5, true, true, true, true, CommandIndex::Programs, "msgLoadWhileRunning"},
        {"load while idle", 2, true, true, true, true, CommandIndex::Programs, nullptr},
        {"start when ready", 2, true, true, true, true, CommandIndex::Start, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresenter presenter;
        FakeActions actions(presenter);
        SetMachine(presenter, c);
        std::vector<CommandButton> buttons = MakeCommandButtons(presenter, actions, [] { return true; });
        CommandButton& button = buttons[static_cast<size_t>(c.button)];
        ASSERT_TRUE(button.onRefused);
        // Called directly, even for an enabled button, so the handler itself has to find that
        // there is nothing to say.
        button.onRefused();
        if (c.why == nullptr) {
            // The streamed text is evaluated only when the expectation fails, that is when the
            // list has an entry, so front() is never called on an empty list.
            EXPECT_TRUE(presenter.calls.empty()) << presenter.calls.front();
        } else {
            // The expected text goes through Translate as well, so the comparison holds in
            // whichever language is active.
            EXPECT_EQ(presenter.calls, std::vector<std::string>{std::string("ShowMessage ") + Translate(c.why)});
        }
    }
}

// Pressed right after Conectar, before the board's first answer, a button
// says that the controller has not answered yet, not to press Conectar.
TEST(CommandTable, ARefusalBeforeTheFirstAnswerSaysTheControllerHasNotAnswered) {
    for (const int32_t state : {0, 1}) {  // Init, Disconnected
        for (const int32_t index : {CommandIndex::Stop, CommandIndex::Start}) {
            SCOPED_TRACE("state " + std::to_string(state) + ", button " + std::to_string(index));
            FakePresenter presenter;
            FakeActions actions(presenter);
            presenter.motionState = state;
            // This flag is what changes the answer: the same state 1 without a pending connection
            // gives "whyNoLink" in the test above.
            presenter.connectPending = true;
            std::vector<CommandButton> buttons = MakeCommandButtons(presenter, actions, [] { return true; });
            ASSERT_TRUE(buttons[static_cast<size_t>(index)].onRefused);
            buttons[static_cast<size_t>(index)].onRefused();
            EXPECT_EQ(presenter.calls, std::vector<std::string>{std::string("ShowMessage ") + Translate("whyNotAnswered")});
        }
    }
}

TEST(CommandTable, ActionsInButtonOrder) {
    FakePresenter presenter;
    FakeActions actions(presenter);
    std::vector<CommandButton> buttons = MakeCommandButtons(presenter, actions, [] { return true; });
    for (CommandButton& b : buttons)
        b.onClick(false, false);
    // Nine clicks give eleven calls, as Start alone makes the first three. The clicks do not ask
    // isEnabled first, so what is tested is the wiring and not the permission. Both modifiers are
    // false, hence "SetOrigin 0".
    EXPECT_EQ(presenter.calls,
              (std::vector<std::string>{"CmdCycleStart", "SetStopPositionState 0", "SetStatusLight 3", "MotionStop",
                                        "OpenManualCut", "GoToOrigin", "SetOrigin 0", "Align", "OpenLoadDialog",
                                        "Reference", "Reset"}));
}

TEST(CommandTable, SetOriginMaskShiftWinsOverCtrl) {
    // The arguments are shift, then ctrl. Ctrl picks bit 0, the first axis, and shift bit 1, the
    // second; both together give 2 and not the combined mask 3.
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
    // The buttons are not rebuilt after this change: opensPopup must read the presenter at each
    // call, or it would keep its first answer.
    presenter.stopState = 1;
    EXPECT_TRUE(start.opensPopup());
    // From 1 on, since Start at index 0 is the one button with a popup.
    for (size_t i = 1; i < buttons.size(); ++i)
        EXPECT_FALSE(buttons[i].popup) << i;
}

}  // namespace
}  // namespace screen_test
