#pragma once
// The wizard picker as the operator sees it: the modal popup "Wizards" with
// a column of thumbnails on the left, the selected wizard's picture and
// property rows on the right, and OK and Cancel below. OK writes the
// selected wizard's program and hands it to the loader; a problem is
// reported (the wizard's message, or the failed save) and the popup closes
// either way. The selection and every value stay for the next opening.
//
// Thread rule: GUI thread, inside a GUI frame, with the GL context current
// (the pictures are uploaded as textures).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ErrorCode.h"
#include "gui/Tabs.h"
#include "wizards/WizardEditor.h"
#include "wizards/WizardPicker.h"
#include "wizards/WizardTexture.h"

class Gui;
class WizardList;

// The popup's id; the toolbar opens it with ImGui::OpenPopup. Its title is the
// translated text of "wizard" in front of it.
inline constexpr const char* kWizardPopupTitle = "###Wizards";

class WizardPickerView {
public:
    // Reports a failed OK: the code and the text to show.
    using Report = std::function<void(ErrorCode code, const std::string& text)>;

    WizardPickerView(WizardList& list, WizardProgramLoader load, Report report);
    ~WizardPickerView();
    WizardPickerView(const WizardPickerView&) = delete;
    WizardPickerView& operator=(const WizardPickerView&) = delete;

    // Called every frame; makes the thumbnails at the first call and draws
    // the popup while it is open.
    void Show(Gui& gui);

    WizardPicker& Picker() { return picker; }
    unsigned int EditorTexture() const { return editorTexture.Id(); }
    std::size_t ThumbnailCount() const { return thumbnailTextures.size(); }
    unsigned int ThumbnailTexture(std::size_t index) const { return thumbnailTextures[index]->Id(); }

private:
    // The right-hand side for the wizard at index: picture and rows.
    void ShowWizardEditor(int index);
    void ShowEditor(int width, int height);
    // labelWidth: from the rows frame's left edge to the field.
    void EditProperty(const WizardEditorRow& row, int labelWidth);
    void Accept();

    WizardProgramLoader load;
    Report report;
    WizardPicker picker;
    WizardPreviewTexture editorTexture;
    std::vector<std::unique_ptr<Texture>> thumbnailTextures;
    std::vector<ImageListItem> items;
};
