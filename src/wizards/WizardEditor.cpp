/*
 * Lists a wizard's properties as numbered rows and stores what is entered in them; each entry
 * writes the property first and then calls Rebuild, so that contours and picture follow the new
 * value.
 */
#include "wizards/WizardEditor.h"

#include <cmath>

#include "core/GeometryOps.h"
#include "wizards/WizardScript.h"

namespace {

void Rebuild(WizardPreview& preview) {
    preview.Wizard()->Build();
    preview.UpdateDisplayList(true);
    preview.dirty = true;
}

}  // namespace

std::vector<WizardEditorRow> WizardEditorRows(const WizardScript& wizard) {
    std::vector<WizardEditorRow> rows;
    int id = kWizardFirstRowId;
    for (const auto* list : {&wizard.ShapeProperties(), &wizard.LeadProperties()}) {
        for (WizardProperty* property : *list) rows.push_back({property, id++});
    }
    return rows;
}

void EnterNumber(WizardPreview& preview, WizardProperty& property, float typed) {
    // A typed NaN would pass any range test unseen; a count is whole.
    const float value = property.count ? std::round(typed) : typed;
    // NaN is the only value unequal to itself, so it ends up as the minimum.
    property.value = value == value ? Clamp(value, property.min, property.max) : property.min;
    Rebuild(preview);
}

void EnterChoice(WizardPreview& preview, WizardProperty& property, int option) {
    property.value = static_cast<float>(option);
    Rebuild(preview);
}
