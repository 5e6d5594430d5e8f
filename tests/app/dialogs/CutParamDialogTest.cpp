#include "app/dialogs/CutParamDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "ChartPresenter.h"
#include "core/Translation.h"

namespace {

using dialog_test::ChartTest;

RirovoParameter Row(int32_t rowid, float thickness, int32_t process, int32_t material, bool quality = false) {
    RirovoParameter row;
    row.rowid = rowid;
    row.thickness = thickness;
    row.processId = process;
    row.materialId = material;
    row.quality = quality;
    row.feedRate = 1000 + thickness;
    row.voltage = 120;
    return row;
}

std::vector<int32_t> RowIds(const std::vector<RirovoParameter>& rows) {
    std::vector<int32_t> ids;
    for (const RirovoParameter& row : rows)
        ids.push_back(row.rowid);
    return ids;
}

class CutParamDialogTest : public ChartTest {
protected:
    void SetUp() override {
        ChartTest::SetUp();
        presenter->SetMachineMode(1);
        presenter->rirovoRows = {Row(1, 3, 10, 1), Row(2, 6, 10, 1), Row(3, 6, 10, 2), Row(4, 6, 11, 1),
                                 Row(5, 6, 10, 1, true), Row(6, 10, 10, 1)};
    }
};

TEST_F(CutParamDialogTest, LoadShowsTheCurrentListAndTakesTheRowOfTheCurrentThickness) {
    RirovoCutParamDialog dialog(presenter.get());
    dialog.Load();
    ASSERT_TRUE(dialog.RirovoMode());
    EXPECT_EQ(RowIds(dialog.FilteredRows()), (std::vector<int32_t>{1, 2, 6}));
    EXPECT_EQ(dialog.EditedRirovoRow().rowid, 2);
    EXPECT_EQ(dialog.SelectedRowId(), -1);

    // A thickness no row has: the machine's values with rowid 0; saving inserts.
    presenter->thickness = 8;
    presenter->SetCuttingFeedRate(2345);
    dialog.Load();
    EXPECT_EQ(dialog.EditedRirovoRow().rowid, 0);
    EXPECT_FLOAT_EQ(dialog.EditedRirovoRow().feedRate, 2345);
    dialog.SaveRow();
    EXPECT_EQ(presenter->rirovoRows.size(), 7u);
    EXPECT_EQ(RowIds(dialog.FilteredRows()), (std::vector<int32_t>{1, 2, 100, 6}));

    // Quality 1 lists only quality rows and marks the edited row so.
    dialog.ChooseQuality(1);
    EXPECT_EQ(RowIds(dialog.FilteredRows()), std::vector<int32_t>{5});
    EXPECT_TRUE(dialog.EditedRirovoRow().quality);
}

TEST_F(CutParamDialogTest, ARowMovedToAnotherProcessOrMaterialIsSavedAsNewAndLeavesTheOtherRow) {
    const std::vector<RirovoParameter> before = presenter->rirovoRows;
    struct Case {
        const char* name;
        void (*move)(RirovoCutParamDialog&);
    };
    const Case cases[] = {
        {"process", [](RirovoCutParamDialog& d) { d.ChooseProcess(11); }},
        {"material", [](RirovoCutParamDialog& d) { d.ChooseMaterial(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->rirovoRows = before;
        presenter->processId = 10;
        presenter->materialId = 1;
        presenter->thickness = 3;  // the new list has no 3 mm row
        RirovoCutParamDialog dialog(presenter.get());
        dialog.Load();
        dialog.ChooseRow(1);
        ASSERT_EQ(dialog.EditedRirovoRow().rowid, 1);
        c.move(dialog);
        dialog.EditedRirovoRow().feedRate = 999;
        dialog.SaveRow();
        EXPECT_TRUE(dialog.Message().empty());
        // Row 1 is untouched; the moved row is a new one in the new list.
        EXPECT_EQ(presenter->rirovoRows.front(), before.front());
        EXPECT_EQ(presenter->rirovoRows.size(), before.size() + 1);
        EXPECT_NE(dialog.EditedRirovoRow().rowid, 1);
        EXPECT_EQ(dialog.FilteredRows().front().rowid, dialog.EditedRirovoRow().rowid);
    }

    // An edit within the row's own list updates it in place.
    presenter->rirovoRows = before;
    presenter->processId = 10;
    presenter->materialId = 1;
    RirovoCutParamDialog dialog(presenter.get());
    dialog.Load();
    dialog.ChooseRow(6);
    dialog.EditedRirovoRow().feedRate = 777;
    dialog.SaveRow();
    EXPECT_EQ(presenter->rirovoRows.size(), before.size());
    EXPECT_FLOAT_EQ(presenter->rirovoRows.back().feedRate, 777);
}

TEST_F(CutParamDialogTest, FailedSaveAndDeleteAreShownAndChangeNothing) {
    RirovoCutParamDialog dialog(presenter.get());
    dialog.Load();
    presenter->storeWorks = false;
    dialog.NewRow();
    EXPECT_EQ(dialog.Message(), Translate("cutSaveFailed"));
    EXPECT_EQ(dialog.SelectedRowId(), -1);  // no row was made to select
    dialog.ChooseRow(2);
    dialog.SaveRow();
    EXPECT_EQ(dialog.Message(), Translate("cutSaveFailed"));
    dialog.DeleteRow();
    EXPECT_EQ(dialog.Message(), Translate("cutDeleteFailed"));
    EXPECT_EQ(presenter->rirovoRows.size(), 6u);

    presenter->storeWorks = true;
    dialog.DeleteRow();
    EXPECT_TRUE(dialog.Message().empty());
    EXPECT_EQ(RowIds(dialog.FilteredRows()), (std::vector<int32_t>{1, 6}));
    EXPECT_EQ(dialog.SelectedRowId(), -1);
    dialog.NewRow();  // the deleted row's values, stored again as a new row
    EXPECT_EQ(dialog.SelectedRowId(), 100);
    EXPECT_EQ(RowIds(dialog.FilteredRows()), (std::vector<int32_t>{1, 100, 6}));
}

TEST_F(CutParamDialogTest, OkAppliesTheEditedRowAndOxyFuelAlsoSetsThePlateTop) {
    RirovoCutParamDialog dialog(presenter.get());
    dialog.Load();
    dialog.ChooseRow(6);
    dialog.Apply();
    EXPECT_FLOAT_EQ(presenter->GetCuttingFeedRate(), 1010);
    EXPECT_FLOAT_EQ(presenter->GetSetPointVoltage(), 120);
    EXPECT_FLOAT_EQ(presenter->thickness, 10);

    presenter->SetMachineMode(2);
    OxycutParameter oxy;
    oxy.rowid = 9;
    oxy.nozzleId = 2;
    oxy.thickness = 25;
    oxy.preHeatTime = 30;
    oxy.feedRate = 400;
    presenter->oxycutRows = {oxy};
    dialog.Load();
    ASSERT_FALSE(dialog.RirovoMode());
    EXPECT_TRUE(dialog.NozzleRows().empty());  // nozzle 1 has no rows
    dialog.ChooseNozzle(2);
    EXPECT_EQ(presenter->nozzleId, 2);
    dialog.ChooseRow(9);
    dialog.Apply();
    EXPECT_FLOAT_EQ(presenter->GetPlateTopZ(), 25);
    EXPECT_FLOAT_EQ(presenter->GetOxyCutPreHeatTime(), 30);
    EXPECT_FLOAT_EQ(presenter->GetCuttingFeedRate(), 400);
    EXPECT_FLOAT_EQ(presenter->thickness, 25);
}

}  // namespace

namespace {

// Glyphs of the text colour drawn inside the row list: four vertices each.
int GlyphsInRowList(const gui_test::ImGuiHarness& harness) {
    ImGuiWindow* list = dialog_test::ListOf(RirovoCutParamDialog::Title());
    if (list == nullptr)
        return -1;
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    int vertices = 0;
    for (const ImDrawVert& v : harness.Vertices()) {
        vertices += v.col == text && v.pos.x >= list->Pos.x && v.pos.x <= list->Pos.x + list->Size.x &&
                    v.pos.y >= list->Pos.y && v.pos.y <= list->Pos.y + list->Size.y;
    }
    return vertices / 4;
}

// The glyphs a text draws: every code point but the blanks.
int GlyphsOf(const char* text) {
    int count = 0;
    for (const char* c = text; *c != '\0'; ++c)
        count += *c != ' ' && (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
    return count;
}

// A list left empty says how to fill it instead of staying blank: an empty
// chart from the configuration's import, an empty choice with New.
TEST_F(CutParamDialogTest, AnEmptyListSaysHowToFillIt) {
    struct Case {
        const char* name;
        int mode;
        bool rows;            // the chart keeps its rows (of process 10, material 1)
        int32_t process;      // the current process
        const char* message;  // the text the list shows; none: the rows
    };
    const Case cases[] = {
        {"plasma chart empty", 1, false, 10, "cpdEmptyChart"},
        {"no rows of this process", 1, true, 12, "cpdNoRows"},
        {"rows shown", 1, true, 10, nullptr},
        {"oxy-fuel nozzle without rows", 2, true, 10, "cpdNoRows"},
    };
    const std::vector<RirovoParameter> rows = presenter->rirovoRows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui_test::ImGuiHarness harness;
        presenter->SetMachineMode(c.mode);
        presenter->rirovoRows = c.rows ? rows : std::vector<RirovoParameter>{};
        presenter->processId = c.process;
        presenter->materialId = 1;
        RirovoCutParamDialog dialog(presenter.get());
        dialog.Load();
        auto body = [&] { dialog.Show(); };
        dialog_test::OpenAndDraw(harness, RirovoCutParamDialog::Title(), body);
        if (c.message != nullptr) {
            EXPECT_EQ(GlyphsInRowList(harness), GlyphsOf(Translate(c.message)));
        } else {
            EXPECT_GT(GlyphsInRowList(harness), 0);
            EXPECT_NE(GlyphsInRowList(harness), GlyphsOf(Translate("cpdNoRows")));
        }
    }
}

TEST_F(CutParamDialogTest, DrawnInBothFormsAndOkAppliesAndCloses) {
    gui_test::ImGuiHarness harness;
    RirovoCutParamDialog dialog(presenter.get());
    dialog.Load();
    dialog.ChooseRow(6);
    presenter->storeWorks = false;
    dialog.SaveRow();  // the failure is drawn on the message line
    auto body = [&] { dialog.Show(); };
    dialog_test::OpenAndDraw(harness, RirovoCutParamDialog::Title(), body);
    ASSERT_TRUE(dialog_test::PopupOpen(RirovoCutParamDialog::Title()));
    dialog_test::ClickBarButton(harness, RirovoCutParamDialog::Title(), 2, 0, body);
    EXPECT_FALSE(dialog_test::PopupOpen(RirovoCutParamDialog::Title()));
    EXPECT_FLOAT_EQ(presenter->thickness, 10);

    presenter->SetMachineMode(2);
    dialog.Load();
    dialog_test::OpenAndDraw(harness, RirovoCutParamDialog::Title(), body);
    dialog_test::ClickBarButton(harness, RirovoCutParamDialog::Title(), 2, 1, body);  // Cancel applies nothing
    EXPECT_FALSE(dialog_test::PopupOpen(RirovoCutParamDialog::Title()));
    EXPECT_FLOAT_EQ(presenter->thickness, 10);
}

}  // namespace

namespace {

// The header row as the operator's pointer finds it: the items met along the
// row, left to right, as [left, right) spans of x. The row is found below the
// dialog's title where the first list stands.
std::vector<std::pair<float, float>> HeaderRowItems(gui_test::ImGuiHarness& harness,
                                                    const std::function<void()>& body) {
    ImGuiWindow* dialog = ImGui::FindWindowByName(RirovoCutParamDialog::Title());
    if (dialog == nullptr)
        return {};
    const float x0 = dialog->Pos.x + 20.0f;
    float rowY = -1.0f;
    for (float y = dialog->Pos.y; y < dialog->Pos.y + 120.0f && rowY < 0; y += 2.0f) {
        harness.MoveMouse(x0, y);
        harness.Frame(body);
        if (ImGui::GetCurrentContext()->HoveredId != 0)
            rowY = y + 6.0f;
    }
    std::vector<std::pair<float, float>> spans;
    ImGuiID last = 0;
    for (float x = dialog->Pos.x; x < dialog->Pos.x + dialog->Size.x + 200.0f; x += 2.0f) {
        harness.MoveMouse(x, rowY);
        harness.Frame(body);
        const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
        if (id != 0 && id != last)
            spans.emplace_back(x, x);
        if (id != 0)
            spans.back().second = x + 2.0f;
        last = id;
    }
    harness.MoveMouse(0, 0);
    harness.Frame(body);
    return spans;
}

// "Excluir", wider than "Del", pushed Save out of the header row. The row
// holds the three lists and the three buttons inside the dialog on every
// screen from the touch panel to full HD.
TEST_F(CutParamDialogTest, TheHeaderRowKeepsItsButtonsInsideTheDialog) {
    ASSERT_STREQ(Translate("cutDel"), "Excluir");
    const ImVec2 screens[] = {{1024, 600}, {1300, 768}, {1920, 1080}};
    for (const ImVec2& screen : screens) {
        SCOPED_TRACE(testing::Message() << screen.x << " x " << screen.y);
        gui_test::ImGuiHarness harness(screen, gui_test::Fonts::Program);
        RirovoCutParamDialog dialog(presenter.get());
        dialog.Load();
        dialog.ChooseRow(6);  // a row chosen: Delete is offered
        const std::function<void()> body = [&] { dialog.Show(); };
        dialog_test::OpenAndDraw(harness, RirovoCutParamDialog::Title(), body);
        ImGuiWindow* window = ImGui::FindWindowByName(RirovoCutParamDialog::Title());
        ASSERT_NE(window, nullptr);
        const auto items = HeaderRowItems(harness, body);
        ASSERT_EQ(items.size(), 6u) << "three lists, then Delete, New and Save";
        EXPECT_GE(items.front().first, window->Pos.x);
        EXPECT_LE(items.back().second, window->Pos.x + window->Size.x);
        // Save is whole, not cut at the dialog's edge: as wide as its
        // caption in the row's font and its padding (within the 2 px steps).
        ImFont* font = dialog.FontMono16();
        ASSERT_NE(font, nullptr);
        const float save = font->CalcTextSizeA(font->FontSize, 1e9f, 0.0f, Translate("cutSave")).x +
                           2.0f * ImGui::GetStyle().FramePadding.x;
        EXPECT_GE(items.back().second - items.back().first, save - 2.0f);
    }
}

}  // namespace
