/*
 * Drives the configuration dialog both by direct calls and through drawn ImGui frames, against the
 * in-memory presenter of ChartTest. The tests follow a value from the dialog's working copy or its
 * password field to the presenter, the machine parameters and the database, and check that only
 * Accept carries it there. Other tests cover the lock, the values that drawing itself corrects or
 * derives, and the drawing of the pages. A field's position is known only after its page has been
 * drawn, so the helpers draw before they click.
 */
#include "app/dialogs/ConfigDialog.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ChartPresenter.h"
#include "app/dialogs/CutParamDialog.h"
#include "gui/Gui.h"
#include "params/CncDb.h"

namespace {

using dialog_test::ChartTest;
using gui_test::ImGuiHarness;

class ConfigDialogTest : public ChartTest {
protected:
    // Draws the page "others" alone and notes where its last field, the
    // password, lies.
    void DrawOthers() {
        harness.Frame([&] {
            dialog.ShowOthersConfig();
            // Has to be read inside the frame, straight after the page, while the password field
            // is still the last item drawn.
            passwordField = gui_test::LastItem();
        });
    }
    // Clicks the middle of the field to give it the focus, then types. The page must be drawn
    // again afterwards, because an ImGui text field takes up characters only while it is being
    // drawn.
    void TypePassword(const char* text) {
        DrawOthers();
        const ImVec2 centre((passwordField.min.x + passwordField.max.x) / 2,
                            (passwordField.min.y + passwordField.max.y) / 2);
        harness.Click(centre, [&] { dialog.ShowOthersConfig(); });
        harness.Type(text);
        harness.Frames(2, [&] { dialog.ShowOthersConfig(); });
    }
    void OpenDialog() {
        harness.Frame([&] { dialog.Open(*presenter); });
    }

    ImGuiHarness harness;
    ConfigDialog dialog;
    gui_test::Rect passwordField{};
};

TEST_F(ConfigDialogTest, UnlockNeedsTheStoredPasswordExactly) {
    dialog.InitLock(*presenter);
    EXPECT_FALSE(dialog.locked);  // no password stored: no lock
    presenter->SetConfigPassword("abc");
    // Storing a password does not lock a dialog by itself here; InitLock is called again to pick
    // up the change.
    dialog.InitLock(*presenter);
    ASSERT_TRUE(dialog.locked);
    // Each entry misses "abc" in one way: empty, too short, too long, wrong case, and a trailing
    // blank that must not be trimmed.
    for (const char* typed : {"", "ab", "abcd", "ABC", "abc "}) {
        SCOPED_TRACE(typed);
        std::strcpy(dialog.unlockEntry, typed);
        EXPECT_FALSE(dialog.TryUnlock(*presenter));
    }
    std::strcpy(dialog.unlockEntry, "abc");
    EXPECT_TRUE(dialog.TryUnlock(*presenter));
    EXPECT_FALSE(dialog.locked);
}

TEST_F(ConfigDialogTest, NewPasswordStartsEmptyAndIsStoredAsTypedOnOkOnly) {
    presenter->SetConfigPassword("old");
    OpenDialog();
    DrawOthers();
    EXPECT_STREQ(dialog.newPassword, "");  // the stored password is never shown
    EXPECT_TRUE(presenter->CheckConfigPassword("old"));

    TypePassword("n3w");
    EXPECT_STREQ(dialog.newPassword, "n3w");
    EXPECT_TRUE(presenter->CheckConfigPassword("old"));  // nothing stored while typing
    dialog.Cancel();
    EXPECT_TRUE(presenter->CheckConfigPassword("old"));

    OpenDialog();
    EXPECT_STREQ(dialog.newPassword, "");  // what was cancelled is gone
    // An empty field means "keep the password", so OK must not replace "old" with an empty one.
    dialog.Accept(*presenter);             // OK with the field left empty
    EXPECT_TRUE(presenter->CheckConfigPassword("old"));

    OpenDialog();
    TypePassword("n3w");
    dialog.Accept(*presenter);
    EXPECT_TRUE(presenter->CheckConfigPassword("n3w"));
    EXPECT_FALSE(presenter->CheckConfigPassword("old"));
}

TEST_F(ConfigDialogTest, PasswordFieldShowsAFixedPlaceholderOnlyWhileAPasswordIsSet) {
    // The placeholder is the only greyed text inside the password field.
    const auto greyedInField = [&] {
        const ImU32 grey = ImGui::GetColorU32(ImGuiCol_TextDisabled);
        // Looks at the vertices of the last drawn frame, so the page must be drawn before each
        // check. One grey vertex within the field's bounds is enough.
        for (const ImDrawVert& v : harness.Vertices())
            if (v.col == grey && v.pos.x >= passwordField.min.x && v.pos.x <= passwordField.max.x &&
                v.pos.y >= passwordField.min.y && v.pos.y <= passwordField.max.y)
                return true;
        return false;
    };
    OpenDialog();
    DrawOthers();
    EXPECT_FALSE(greyedInField());

    presenter->SetConfigPassword("a much longer password than eight");
    OpenDialog();
    DrawOthers();
    EXPECT_TRUE(greyedInField());
    TypePassword("x");  // typed text replaces the placeholder
    EXPECT_FALSE(greyedInField());
    EXPECT_STREQ(dialog.newPassword, "x");
}

TEST_F(ConfigDialogTest, OkStoresTheCopySoItSurvivesARestartAndCancelDiscardsIt) {
    OpenDialog();
    dialog.config.JogSpeedPercent = 77;
    dialog.config.Axes[1].Units = 321;
    dialog.Cancel();
    // Checks that the parameters do not already hold 77, without which the later comparison would
    // prove nothing.
    EXPECT_NE(params->JogSpeedPercent.Get(), 77);
    OpenDialog();
    EXPECT_NE(dialog.config.JogSpeedPercent, 77);  // the copy is taken afresh
    dialog.config.JogSpeedPercent = 77;
    dialog.config.Axes[1].Units = 321;
    dialog.Accept(*presenter);
    EXPECT_FLOAT_EQ(params->JogSpeedPercent.Get(), 77);

    // A second parameter object filled from the same database path shares no memory with the
    // first, so 77 and 321 can only have come from storage.
    MachineParameters restarted;
    CncDb database(db.Path());
    restarted.LoadFromDb(database);
    MachineConfig reread;
    restarted.ToConfig(reread);
    EXPECT_FLOAT_EQ(reread.JogSpeedPercent, 77);
    EXPECT_FLOAT_EQ(reread.Axes[1].Units, 321);
}

TEST_F(ConfigDialogTest, SourceChoiceTakesItsFirstTorchAndApproachStaysBelowSafeHeight) {
    OpenDialog();
    // Torch 5 belongs to source 1, so choosing source 2 has to replace it with 7, the first of its
    // torches 7 and 8.
    dialog.config.RirovoTorchId = 5;
    dialog.PickSource(*presenter, 2);
    EXPECT_EQ(dialog.config.RirovoSourceId, 2u);
    EXPECT_EQ(dialog.config.RirovoTorchId, 7u);
    dialog.PickSource(*presenter, 9);  // a source without torches keeps the torch
    EXPECT_EQ(dialog.config.RirovoTorchId, 7u);

    Gui gui;
    // An approach height of 30 lies above the safe height of 20; drawing the tab once, without any
    // input, brings it down to 20.
    dialog.config.SafeZ = 20;
    dialog.config.AproximationHeight = 30;
    harness.Frame([&] { dialog.ShowParametersTab(gui, *presenter, nullptr); });
    EXPECT_FLOAT_EQ(dialog.config.AproximationHeight, 20);
}

TEST_F(ConfigDialogTest, EveryPageDrawsAndTheLockHidesThem) {
    Gui gui;
    OpenDialog();
    dialog.locked = true;
    dialog.configTab = 1;
    auto body = [&] { dialog.Show(gui, *presenter, nullptr); };
    harness.Frames(2, body);
    ASSERT_TRUE(dialog_test::PopupOpen(ConfigDialog::Title()));
    dialog.locked = false;
    // Pages 0 to 11 are drawn for two frames each. Nothing is compared, so a page fails here only
    // if drawing it breaks.
    for (int page = 0; page < 12; ++page) {
        SCOPED_TRACE(page);
        dialog.configPageIndex = page;
        harness.Frames(2, body);
    }
    // The microsecond fields are derived from the copy before drawing.
    dialog.config.StepPulseDurationNS = 2500;
    // 2500 ns divided by 1000 gives the 2.5 shown in microseconds.
    harness.Frame(body);
    EXPECT_FLOAT_EQ(dialog.pulseDurationUs, 2.5f);
    dialog.configTab = 0;
    harness.Frames(2, body);
}

}  // namespace
