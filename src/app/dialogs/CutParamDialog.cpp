/*
 * Keeps one edited row for each machine mode and moves values between it, the presenter and the
 * chart lists. Load fills the row from the presenter and fixes the mode that the other methods
 * branch on; a click in the list replaces the row with a chart row, the number fields write into
 * it directly, and Apply sends its values back. Beside each edited row lies a copy of the stored
 * row it came from, which SaveRow needs to tell an update from an insert. The plasma list is
 * cached in filteredRows and has to be refiltered after a change, while the oxy-fuel list is built
 * anew on request.
 */
#include "app/dialogs/CutParamDialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/dialogs/DialogRules.h"
#include "app/presenter/ZuRirovoContract.h"
#include "core/StringUtils.h"
#include "core/Translation.h"
#include "gui/GuiColors.h"

namespace {

// One number field of the form. The label is kept as a translation key and looked up while
// drawing, so the constants below can be constexpr; min and max are in the given unit.
struct ValueField {
    int id;
    const char* labelKey;
    int decimals;
    float min, max;
    const char* unit;
};

// These three fields are drawn in both modes, so a new range here changes the plasma and the
// oxy-fuel form alike.
constexpr ValueField kThickness{1002, "cpdThickness", 3, 0.1f, 300, "mm"};
constexpr ValueField kFeedRate{1003, "cpdCutVel", 1, 10, 20000, "mm/min"};
constexpr ValueField kKerf{1013, "cpdKerf", 1, 0.01f, 10, "mm"};

// The combo items of a comma-separated option text, as the GUI library wants
// them: each item ends in a zero, the list in a second one.
std::string ComboItems(const char* options) {
    std::string items(options);
    for (char& ch : items) {
        if (ch == ',')
            ch = '\0';
    }
    // Ends the last item; the second zero, which ends the list, is the terminator that c_str()
    // adds. "A,B" becomes A, zero, B, zero, and then that terminator.
    items += '\0';
    return items;
}

// Works for both row types because it touches nothing but rowid and thickness. selected changes on
// a click alone, so callers pass a copy and act on it when the result is true.
template <class Row>
bool ShowRows(RirovoCutParamDialog& dialog, const std::vector<Row>& rows, int32_t& selected) {
    dialog.SetColumns({80, 40});
    bool clicked = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The selectables all have an empty label, so the index is what gives them different ids;
        // without it ImGui could not tell the rows apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable("", rows[i].rowid == selected,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
            selected = rows[i].rowid;
            clicked = true;
        }
        // Puts the thickness on the line of the selectable just drawn, which has no text of its
        // own and spans both columns, so a click on the unit counts too.
        ImGui::SameLine(0, -1);
        dialog.Text(FloatToString(rows[i].thickness, 1));
        ImGui::NextColumn();
        dialog.Text(Translate("mm"));
        ImGui::NextColumn();
        ImGui::PopID();
    }
    return clicked;
}

}  // namespace

bool ShowRirovoRows(RirovoCutParamDialog& dialog, const std::vector<RirovoParameter>& rows, int32_t& selected) {
    return ShowRows(dialog, rows, selected);
}

bool ShowOxycutRows(RirovoCutParamDialog& dialog, const std::vector<OxycutParameter>& rows, int32_t& selected) {
    return ShowRows(dialog, rows, selected);
}

RirovoCutParamDialog::RirovoCutParamDialog(ZuRirovoContract::Presenter* presenter) : presenter(presenter) {}

RirovoCutParamDialog::~RirovoCutParamDialog() { filteredRows.clear(); }

const char* RirovoCutParamDialog::Title() { return Translate("cutParmDlg"); }

void RirovoCutParamDialog::Load() {
    rirovoMode = presenter->GetMachineMode() == 1;
    // No list row is marked after a load, which also keeps Delete hidden until a row is picked or
    // added.
    selectedRowId = -1;
    message.clear();
    if (rirovoMode) {
        // Rowid 0 stands for values that belong to no stored row; saving them inserts one.
        rirovoRow.rowid = 0;
        rirovoRow.voltage = presenter->GetSetPointVoltage();
        rirovoRow.pierceTime = presenter->GetPierceTime();
        rirovoRow.pierceHeight = presenter->GetPierceHeight();
        rirovoRow.cutHeight = presenter->GetCuttingHeight();
        rirovoRow.feedRate = presenter->GetCuttingFeedRate();
        rirovoRow.materialId = presenter->GetCurrentMaterialId();
        rirovoRow.thickness = presenter->GetCurrentThickness();
        rirovoRow.processId = presenter->GetCurrentProcessId();
        rirovoRow.kerf = presenter->GetKerf();
        touchOptimize = presenter->GetTouchOptimizeEnable();
        touchDistance = presenter->GetTouchMaximumDistance();
        // Comes last because it needs the material, process and thickness set above. If a chart
        // row has that thickness, it replaces all the values just read, rowid included. The
        // quality is not read from the machine: the dialog's last choice stays in force.
        FilterRows();
    } else {
        oxycutRow.rowid = 0;
        oxycutRow.preHeatTime = presenter->GetOxyCutPreHeatTime();
        oxycutRow.pierceTime = presenter->GetOxyCutPierceTime();
        oxycutRow.preHeatHeight = presenter->GetOxyCutPreHeatHeight();
        oxycutRow.pierceHeight = presenter->GetOxyCutPierceHeight();
        oxycutRow.cutHeight = presenter->GetOxyCutCuttingHeight();
        oxycutRow.feedRate = presenter->GetCuttingFeedRate();
        oxycutRow.nozzleId = presenter->GetCurrentOxycutNozzleId();
        oxycutRow.thickness = presenter->GetCurrentThickness();
        oxycutRow.kerf = presenter->GetKerf();
    }
}

// Both copies must be set together. With an old rirovoReadAs the rowids would differ, and
// RowIdToSave would then keep the rowid even after the row was moved to another list.
void RirovoCutParamDialog::TakeRirovoRow(const RirovoParameter& row) {
    rirovoRow = row;
    rirovoReadAs = row;
}

void RirovoCutParamDialog::TakeOxycutRow(const OxycutParameter& row) {
    oxycutRow = row;
    oxycutReadAs = row;
}

void RirovoCutParamDialog::FilterRows() {
    filteredRows.clear();
    for (const RirovoParameter& row : presenter->GetRirovoParameters()) {
        // Quality is compared with the form's choice, not with rirovoRow.quality, which Load
        // leaves as it was.
        if (row.materialId == rirovoRow.materialId && row.processId == rirovoRow.processId &&
            static_cast<int>(row.quality) == qualityChoice)
            filteredRows.push_back(row);
    }
    for (const RirovoParameter& row : filteredRows) {
        // An exact float comparison: a typed 3.001 does not find the row for 3. Without a match
        // the edited row keeps its values and its old rowid, and RowIdToSave later notices if the
        // list has changed. With a match, values typed but not saved are replaced.
        if (row.thickness == rirovoRow.thickness)
            TakeRirovoRow(row);
    }
}

// Returns a fresh copy, so a save or delete shows up at the next call with no refilter. The result
// also stays valid while TakeOxycutRow changes oxycutRow.
std::vector<OxycutParameter> RirovoCutParamDialog::NozzleRows() const {
    std::vector<OxycutParameter> rows;
    for (const OxycutParameter& row : presenter->GetOxycutParameters()) {
        if (row.nozzleId == oxycutRow.nozzleId)
            rows.push_back(row);
    }
    return rows;
}

void RirovoCutParamDialog::ChooseProcess(int32_t id) {
    // The key has to be in rirovoRow before FilterRows runs, since the filter reads it from there.
    // Cancel does not take back the presenter's new process.
    rirovoRow.processId = id;
    presenter->SetCurrentProcessId(id);
    FilterRows();
}

void RirovoCutParamDialog::ChooseMaterial(int32_t id) {
    rirovoRow.materialId = id;
    presenter->SetCurrentMaterialId(id);
    FilterRows();
}

// Unlike process and material, the quality is not sent to the presenter, neither here nor in
// Apply; it picks the list and is stored with a saved row.
void RirovoCutParamDialog::ChooseQuality(int choice) {
    qualityChoice = choice;
    rirovoRow.quality = choice != 0;
    FilterRows();
}

// Changes the list but not the edited values, as no row is looked up by thickness here. A row read
// under nozzle 1 and switched to nozzle 2 still has its rowid, but SaveRow stores it as a new row.
void RirovoCutParamDialog::ChooseNozzle(int32_t id) {
    oxycutRow.nozzleId = id;
    presenter->SetCurrentOxycutNozzleId(id);
}

// A rowid that is not in the current list is still marked as selected, but the edited row then
// stays as it is.
void RirovoCutParamDialog::ChooseRow(int32_t rowid) {
    selectedRowId = rowid;
    if (rirovoMode) {
        for (const RirovoParameter& row : filteredRows) {
            if (row.rowid == rowid)
                TakeRirovoRow(row);
        }
    } else {
        for (const OxycutParameter& row : NozzleRows()) {
            if (row.rowid == rowid)
                TakeOxycutRow(row);
        }
    }
}

void RirovoCutParamDialog::NewRow() {
    if (rirovoMode)
        rirovoRow.rowid = 0;
    else
        oxycutRow.rowid = 0;
    // SaveRow moves an existing selection but does not create one, so the new row is selected
    // below. An empty message is the sign that the save succeeded.
    SaveRow();
    if (message.empty())
        selectedRowId = rirovoMode ? rirovoRow.rowid : oxycutRow.rowid;
}

void RirovoCutParamDialog::SaveRow() {
    bool saved = false;
    if (rirovoMode) {
        // Gives the stored rowid for an update, or 0 for an insert when the row now belongs to
        // another list. Working on a copy leaves the edited row alone if the save fails.
        int32_t rowid = RowIdToSave(rirovoRow, rirovoReadAs);
        RirovoParameter row = rirovoRow;
        row.rowid = rowid;
        saved = presenter->SaveRirovoParameter(row, rowid);
        if (saved) {
            // Copied again so that the form takes over whatever rowid the call left in the
            // variable.
            row.rowid = rowid;
            TakeRirovoRow(row);
            if (selectedRowId != -1)
                selectedRowId = rowid;
        }
        // filteredRows is a cached copy and would go on showing the old values; the oxy-fuel list
        // needs no such step.
        FilterRows();
    } else {
        int32_t rowid = RowIdToSave(oxycutRow, oxycutReadAs);
        OxycutParameter row = oxycutRow;
        row.rowid = rowid;
        saved = presenter->SaveOxycutParameter(row, rowid);
        if (saved) {
            row.rowid = rowid;
            TakeOxycutRow(row);
            if (selectedRowId != -1)
                selectedRowId = rowid;
        }
    }
    if (saved)
        message.clear();
    else
        message = Translate("cutSaveFailed");
}

void RirovoCutParamDialog::DeleteRow() {
    const bool deleted = rirovoMode ? presenter->DeleteRirovoParameter(rirovoRow.rowid)
                                    : presenter->DeleteOxycutParameter(oxycutRow.rowid);
    if (!deleted) {
        message = Translate("cutDeleteFailed");
        return;
    }
    message.clear();
    // The edited values stay in the form as a row not stored.
    if (rirovoMode) {
        // Cleared before the refilter, because FilterRows may take another row of the same
        // thickness together with its rowid.
        rirovoRow.rowid = 0;
        FilterRows();
    } else {
        oxycutRow.rowid = 0;
    }
    selectedRowId = -1;
}

// Process, material and nozzle are missing here because the Choose methods have already sent them.
// ApplyParameters comes after the last setter, so it runs with the complete set.
void RirovoCutParamDialog::Apply() {
    if (rirovoMode) {
        presenter->SetCuttingFeedRate(rirovoRow.feedRate);
        presenter->SetSetPointVoltage(rirovoRow.voltage);
        presenter->SetPierceTime(rirovoRow.pierceTime);
        presenter->SetPierceHeight(rirovoRow.pierceHeight);
        presenter->SetCuttingHeight(rirovoRow.cutHeight);
        presenter->SetKerf(rirovoRow.kerf);
        presenter->SetCurrentThickness(rirovoRow.thickness);
    } else {
        presenter->SetCuttingFeedRate(oxycutRow.feedRate);
        presenter->SetOxyCutPreHeatTime(oxycutRow.preHeatTime);
        presenter->SetOxyCutPierceTime(oxycutRow.pierceTime);
        presenter->SetOxyCutPreHeatHeight(oxycutRow.preHeatHeight);
        presenter->SetOxyCutPierceHeight(oxycutRow.pierceHeight);
        presenter->SetOxyCutCuttingHeight(oxycutRow.cutHeight);
        // In oxy-fuel mode the thickness also sets the plate's top: 12 mm of plate gives a top Z
        // of 12. The plasma branch leaves that height alone.
        presenter->SetPlateTopZ(oxycutRow.thickness);
        presenter->SetCurrentThickness(oxycutRow.thickness);
        presenter->SetKerf(oxycutRow.kerf);
    }
    presenter->ApplyParameters();
}

namespace {

constexpr float kRowButtonGap = 10.0f;

// Delete, New and Save with their gaps, in the current font.
float RowButtonsWidth() {
    const float padding = 2.0f * ImGui::GetStyle().FramePadding.x;
    float width = 2.0f * kRowButtonGap;
    for (const char* key : {"cutDel", "cutNew", "cutSave"})
        width += ImGui::CalcTextSize(Translate(key)).x + padding;
    return width;
}

}  // namespace

void RirovoCutParamDialog::ShowHeader() {
    if (rirovoMode) {
        // The three lists give up width, never the row buttons: a longer
        // caption (a translation) must not push Save out of the dialog.
        const float gap = 20.0f;
        const float lists = 120.0f + 140.0f + 120.0f;
        const float room = ImGui::GetContentRegionAvail().x - RowButtonsWidth() - 3.0f * gap - 2.0f;
        // With 614 available and 174 for the buttons, room is 614 - 174 - 60 - 2 = 378, so the
        // scale is 378 / 380 and the lists become 119, 139 and 119 wide. Rounding down keeps their
        // sum within room. Below 190 the lists stop shrinking, at half width.
        const float scale = std::clamp(room / lists, 0.5f, 1.0f);
        const auto width = [scale](float full) { return static_cast<int>(std::floor(full * scale)); };
        // The combo works on a local copy, so the edited row changes through ChooseProcess, which
        // also informs the presenter and refilters.
        int32_t process = rirovoRow.processId;
        if (KeyedCombo(177, width(120), process, presenter->GetRirovoProcesses(), 6))
            ChooseProcess(process);
        ImGui::SameLine(0, gap);
        int32_t material = rirovoRow.materialId;
        // Stands in when the presenter has no material list, so the combo is still drawn, with no
        // entries.
        static const std::vector<IdName> kNoMaterials;
        const std::vector<IdName>* materials = presenter->GetMaterials();
        if (KeyedCombo(178, width(140), material, materials != nullptr ? *materials : kNoMaterials, 4))
            ChooseMaterial(material);
        ImGui::SameLine(0, gap);
        int quality = qualityChoice;
        // The temporary string lives until the call returns, so its c_str() stays valid
        // throughout. Blanks around a comma in the translation would become part of the items.
        if (ComboById(179, width(120), quality, ComboItems(Translate("cpdQuality")).c_str(), -1))
            ChooseQuality(quality);
        ImGui::SameLine(0, gap);
    } else {
        AlignedText(Translate("cfdNozzle"));
        ImGui::SameLine(0, 10);
        int32_t nozzle = oxycutRow.nozzleId;
        if (KeyedCombo(177, 150, nozzle, presenter->GetOxycutNozzles(), 6))
            ChooseNozzle(nozzle);
        ImGui::SameLine(0, 180);
    }
}

void RirovoCutParamDialog::ShowRowButtons() {
    rowButtonsX = ImGui::GetCursorScreenPos().x;
    if (selectedRowId == -1) {
        // Holds Delete's place, so New and Save stay where they were.
        ImGui::Dummy(ImVec2(ImGui::CalcTextSize(Translate("cutDel")).x + 2.0f * ImGui::GetStyle().FramePadding.x,
                            10));
    } else if (Button(Translate("cutDel"), ImVec2(0, 0))) {
        OpenConfirmDialog(0);
    }
    // Called on each draw, not just after the click: an ImGui popup stays open only as long as it
    // is submitted every frame. The 0 matches the one given to OpenConfirmDialog.
    if (ConfirmDialog(Translate("cpdConfirmDelete"), 0))
        DeleteRow();
    ImGui::SameLine(0, kRowButtonGap);
    if (Button(Translate("cutNew"), ImVec2(0, 0)))
        NewRow();
    ImGui::SameLine(0, kRowButtonGap);
    if (Button(Translate("cutSave"), ImVec2(0, 0)))
        SaveRow();
}

// An empty list says how to fill it: the whole chart from the built-in one
// in the configuration, a single row with New.
void RirovoCutParamDialog::ShowHowToFill(bool chartEmpty) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(Translate(chartEmpty ? "cpdEmptyChart" : "cpdNoRows"));
    ImGui::PopTextWrapPos();
}

void RirovoCutParamDialog::ShowValues() {
    SetColumns({228, 148});
    // Fields write straight into the edited row, so OK applies typed values whether or not they
    // were saved to the chart.
    auto field = [this](const ValueField& f, float& value) {
        LabeledInputFloatColumns(f.id, Translate(f.labelKey), 140, value, f.decimals, f.min, f.max, f.unit);
    };
    if (rirovoMode) {
        field(kThickness, rirovoRow.thickness);
        field(kFeedRate, rirovoRow.feedRate);
        // These limits differ by mode and so stand in place: pierce time ends at 60 here and at
        // 600 for oxy-fuel, heights at 200 and 300.
        field({1004, "cpdVolts", 1, 50, 300, "volts"}, rirovoRow.voltage);
        field({1006, "cpdPierceHeight", 1, 0, 200, "mm"}, rirovoRow.pierceHeight);
        field({1005, "cpdPierceTime", 1, 0, 60, "Sec"}, rirovoRow.pierceTime);
        field({1007, "cpdCutHeight", 1, 0, 200, "mm"}, rirovoRow.cutHeight);
        field(kKerf, rirovoRow.kerf);
    } else {
        field(kThickness, oxycutRow.thickness);
        field(kFeedRate, oxycutRow.feedRate);
        field({1010, "cpdPreHeatHeight", 1, 0, 300, "mm"}, oxycutRow.preHeatHeight);
        field({1008, "cpdPreHeatTime", 1, 0, 600, "sec"}, oxycutRow.preHeatTime);
        field({1011, "cpdPierceHeight", 1, 0, 300, "mm"}, oxycutRow.pierceHeight);
        field({1009, "cpdPierceTime", 1, 0, 600, "sec"}, oxycutRow.pierceTime);
        field({1012, "cpdCutHeight", 1, 0, 300, "mm"}, oxycutRow.cutHeight);
        field(kKerf, oxycutRow.kerf);
    }
}

void RirovoCutParamDialog::Show() {
    if (!BeginDialog(Title(), ImVec2(630, 510), true))
        return;
    {
        // The font holds until the end of this block. Header and buttons must share it, because
        // RowButtonsWidth measures the texts in the current font.
        FontScope font = PushFont(FontMono16());
        ShowHeader();
        ShowRowButtons();
    }
    Separator();
    SetColumns({220, 430});
    if (BeginChildFrame(7666, ImVec2(200, 286), 0)) {
        if (rirovoMode) {
            ImGui::Columns(1, nullptr, true);
            int32_t selected = selectedRowId;
            // Tells a chart with no rows at all from one that merely has none for the chosen
            // process, material and quality.
            if (filteredRows.empty())
                ShowHowToFill(presenter->GetRirovoParameters().empty());
            else if (ShowRirovoRows(*this, filteredRows, selected))
                ChooseRow(selected);
        } else {
            int32_t selected = selectedRowId;
            const std::vector<OxycutParameter> rows = NozzleRows();
            // No screen imports the oxy-fuel chart: its rows are added here.
            if (rows.empty())
                ShowHowToFill(false);
            else if (ShowOxycutRows(*this, rows, selected))
                ChooseRow(selected);
        }
    }
    // Called whatever BeginChildFrame returned, as ImGui requires for child windows.
    EndChildFrame();
    ImGui::NextColumn();
    if (BeginPanel(7667, ImVec2(430, 286), 0))
        ShowValues();
    EndPanel();
    ImGui::Columns(1, nullptr, true);
    {
        // What the kerf value is, under the values: a chart's cut width typed
        // as the kerf would make every part a half width too big.
        FontScope font = PushFont(FontMono16());
        ImGui::PushTextWrapPos(0.0f);
        // Passed through "%s" so that a percent sign in the translation is not read as a format.
        ImGui::TextDisabled("%s", Translate("cpdKerfHelp"));
        ImGui::PopTextWrapPos();
    }
    Separator();
    // Load reads the touch settings in plasma mode alone, so they are shown in that mode alone.
    if (rirovoMode) {
        FontScope font = PushFont(FontMono16());
        AlignedText(Translate("cutTouchOpt"));
        ImGui::SameLine(0, 10);
        if (CheckboxById(1, touchOptimize))
            presenter->SetTouchOptimizeEnable(touchOptimize);
        ImGui::SameLine(0, 20);
        Text(Translate("cutTouchDist"));
        ImGui::SameLine(0, 20);
        if (InputFloatClamped(2, 100, touchDistance, 0, 1, 1000, "mm"))
            presenter->SetTouchMaximumDistance(touchDistance);
    }
    if (!message.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, GetStyleColor(GuiColor::ErrorTextColor));
        ImGui::TextUnformatted(message.c_str());
        ImGui::PopStyleColor();
    }
    // Cancel just closes the popup: the edited rows keep their values until the next Load, and
    // saved or deleted rows stay so.
    EndDialogOkCancel(
        [this] {
            Apply();
            ImGui::CloseCurrentPopup();
        },
        [] { ImGui::CloseCurrentPopup(); });
}
