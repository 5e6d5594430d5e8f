#pragma once
// The picker's state, apart from drawing: the thumbnails of the wizards, the
// selected wizard (kept between openings) with the preview its editor shows,
// and the OK action that turns the selected wizard into a loaded program.
//
// Thread rule: GUI thread only.

#include <cstddef>
#include <vector>

#include "wizards/WizardPreview.h"
#include "wizards/WizardProgram.h"

class WizardList;

// Side of a thumbnail, pixels.
inline constexpr int kWizardThumbnailSize = 90;

class WizardPicker {
public:
    // The editor starts on the first wizard of the list.
    explicit WizardPicker(WizardList& list);

    // One picture per wizard, in list order: the wizard as its values stand
    // at the first call, without dimensions. Made once.
    const std::vector<WizardImage>& Thumbnails();
    bool ThumbnailsMade() const { return thumbnailsMade; }

    std::size_t Selected() const { return selected; }
    // A thumbnail was clicked: its wizard is shown and edited from now on.
    // An index past the list is ignored.
    void Select(std::size_t index);
    // Rebuilds the selected wizard and its editor picture (with dimensions);
    // done in every frame in which the picker is open.
    void Refresh();
    WizardPreview& Editor() { return editor; }
    WizardScript& SelectedWizard() const;

    // OK: the selected wizard's program is written and loaded.
    WizardProgramResult Accept(const WizardProgramLoader& load);

private:
    WizardList& list;
    std::size_t selected = 0;
    WizardPreview editor;
    std::vector<WizardImage> thumbnails;
    bool thumbnailsMade = false;
};
