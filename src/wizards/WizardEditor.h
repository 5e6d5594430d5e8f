#pragma once
// What the property editor does with a wizard, apart from drawing: which
// rows it shows under which ids, and what an entered value does (clamped to
// the property's range, the wizard rebuilt and its picture marked for
// drawing again). The GUI draws the rows and calls these.
//
// Thread rule: GUI thread only.

#include <vector>

#include "wizards/WizardPreview.h"
#include "wizards/WizardProperty.h"

class WizardScript;

// Id of the first row; each row after it takes the next one.
inline constexpr int kWizardFirstRowId = 1000;

struct WizardEditorRow {
    WizardProperty* property;
    int id;
};

// The wizard's own rows in registration order, then its lead rows, section
// headers included, with ids counting up from kWizardFirstRowId.
std::vector<WizardEditorRow> WizardEditorRows(const WizardScript& wizard);

// A number typed into its row and confirmed: the value, held within the
// property's range, is taken and the previewed wizard rebuilt.
void EnterNumber(WizardPreview& preview, WizardProperty& property, float typed);
// An option picked in a choice row.
void EnterChoice(WizardPreview& preview, WizardProperty& property, int option);
