#pragma once
// The cut-parameter dialog: the operator picks the cut settings for the plate
// from the editable cut charts, edits, adds and deletes chart rows, and applies
// the chosen values to the machine. Its form follows the machine mode of the
// last Load: plasma (process, material and quality, plasma rows) or oxy-fuel
// (nozzle, oxy-fuel rows).
//
// Choices of process, material and nozzle, the touch settings and stored or
// deleted rows take effect at once; the edited row's cut values reach the
// machine only through OK. A row keeps its rowid only while it stays in the
// list it was read from: moved to another process, material, quality or
// nozzle it is stored as a new row. A failed save or delete is shown on the
// dialog's message line. GUI thread only.

#include <string>
#include <vector>

#include "cutcharts/CutChartTypes.h"
#include "gui/Gui.h"

namespace ZuRirovoContract {
class Presenter;
}

class RirovoCutParamDialog : public Gui {
public:
    explicit RirovoCutParamDialog(ZuRirovoContract::Presenter* presenter);
    ~RirovoCutParamDialog() override;

    static const char* Title();
    // Fills the form from the machine's current settings.
    void Load();
    void Show();
    // The rows of the edited process, material and quality; the edited row
    // becomes the (last) row of its thickness when there is one.
    void FilterRows();
    // OK: the edited row's values go to the machine.
    void Apply();

    // What the form's controls do, also reachable without drawing.
    void ChooseProcess(int32_t id);
    void ChooseMaterial(int32_t id);
    void ChooseQuality(int choice);
    void ChooseNozzle(int32_t id);
    void ChooseRow(int32_t rowid);
    void NewRow();
    void SaveRow();
    void DeleteRow();

    bool RirovoMode() const { return rirovoMode; }
    const RirovoParameter& EditedRirovoRow() const { return rirovoRow; }
    const OxycutParameter& EditedOxycutRow() const { return oxycutRow; }
    RirovoParameter& EditedRirovoRow() { return rirovoRow; }
    OxycutParameter& EditedOxycutRow() { return oxycutRow; }
    const std::vector<RirovoParameter>& FilteredRows() const { return filteredRows; }
    std::vector<OxycutParameter> NozzleRows() const;
    int32_t SelectedRowId() const { return selectedRowId; }
    const std::string& Message() const { return message; }
    // Where Delete (or its place) begins on the screen, as last drawn.
    float RowButtonsX() const { return rowButtonsX; }

private:
    void ShowHeader();
    void ShowRowButtons();
    void ShowValues();
    void ShowHowToFill(bool chartEmpty);
    void TakeRirovoRow(const RirovoParameter& row);
    void TakeOxycutRow(const OxycutParameter& row);

    ZuRirovoContract::Presenter* presenter;
    bool rirovoMode = false;
    bool touchOptimize = false;
    float touchDistance = 0.0f;  // mm
    int qualityChoice = 0;
    int32_t selectedRowId = 0;  // -1 none
    RirovoParameter rirovoRow;
    OxycutParameter oxycutRow;
    // The stored rows the edited rows were last read as or stored as.
    RirovoParameter rirovoReadAs;
    OxycutParameter oxycutReadAs;
    std::vector<RirovoParameter> filteredRows;
    std::string message;  // a failed save or delete; cleared by the next success
    float rowButtonsX = 0.0f;
};

// The row lists; true when a row was clicked (selected then holds its rowid).
bool ShowRirovoRows(RirovoCutParamDialog& dialog, const std::vector<RirovoParameter>& rows, int32_t& selected);
bool ShowOxycutRows(RirovoCutParamDialog& dialog, const std::vector<OxycutParameter>& rows, int32_t& selected);
