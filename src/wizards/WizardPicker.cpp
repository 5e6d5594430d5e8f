/*
 * Keeps the selected index and a single editor preview that is pointed at the selected wizard,
 * while each thumbnail is drawn once through a short-lived preview of its own.
 */
#include "wizards/WizardPicker.h"

#include "wizards/WizardList.h"
#include "wizards/WizardScript.h"

// The list must hold at least one wizard, because the editor takes its first.
WizardPicker::WizardPicker(WizardList& list) : list(list), editor(&list[0]) {}

const std::vector<WizardImage>& WizardPicker::Thumbnails() {
    if (!thumbnailsMade) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            WizardPreview preview(&list[i]);
            preview.Rebuild(false);
            // The picture is stored by value, since its preview lasts only for this pass.
            thumbnails.push_back(*preview.RenderImage(kWizardThumbnailSize, kWizardThumbnailSize, false));
        }
        thumbnailsMade = true;
    }
    return thumbnails;
}

void WizardPicker::Select(std::size_t index) {
    if (index >= list.size()) return;
    selected = index;
    editor.SetWizard(&list[index]);
    editor.Rebuild(true);
}

void WizardPicker::Refresh() {
    editor.SetWizard(&list[selected]);
    editor.Rebuild(true);
}

WizardScript& WizardPicker::SelectedWizard() const { return list[selected]; }

WizardProgramResult WizardPicker::Accept(const WizardProgramLoader& load) {
    // The program comes from the values the operator sees, even when no
    // frame has rebuilt the wizard since they were entered.
    SelectedWizard().Build();
    return GenerateWizardProgram(SelectedWizard(), load);
}
