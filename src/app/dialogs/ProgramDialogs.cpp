/*
 * Draws the load and save popups around one shared browsing top. A click on a row or on a button
 * goes to RowClicked or Accept, which either enters a folder or hands a path to the caller's
 * function. These methods draw nothing and close no popup themselves: Show does that from what
 * they return. Finishing or cancelling empties the listing, so the next opening reads the folder
 * again.
 */
#include "app/dialogs/ProgramDialogs.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/dialogs/DialogRules.h"
#include "app/presenter/ZuMainContract.h"
#include "core/Translation.h"
#include "gui/Fields.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"

namespace {

// The top both program dialogs share: the dialog frame, the listing made
// afresh when it was emptied, and the folder combo, where picking a folder,
// also the one shown, goes to that program folder (the way back from deep
// inside it). Leaves the list's width pushed; false when the popup is closed.
bool BeginBrowsing(Gui& gui, ZuMainContract::Presenter& presenter, ProgramBrowser& browser, const char* title,
                   const std::set<std::string>& extensions) {
    // On false nothing has been pushed here, so the caller must return at once, without popping a
    // width or ending the dialog.
    if (!gui.BeginDialog(title, ImVec2(640, 600), true))
        return false;
    const std::vector<std::string> folders = presenter.GetProgramFolders();
    browser.Refresh(presenter, folders, extensions);
    ImGui::Text("%s", Translate("lfdDirectories"));
    ImGui::PushItemWidth(gui.GetContentRegionAvail().x);
    // Refresh has already run in this frame, so a folder picked here leaves the list empty until
    // the next frame's Refresh fills it.
    if (ComboFromList("##Directories", &browser.folderChoice, folders, static_cast<int>(folders.size())))
        browser.PickProgramFolder(folders, browser.folderChoice);
    ImGui::Dummy(ImVec2(10, 6));
    ImGui::Text("%s", Translate("lfdFiles"));
    return true;
}

// A list row reports its click when the button is released, a frame after
// the press that made it a double click; the count of quick successive
// clicks is still there then.
bool SecondClickOfDoubleClick() { return ImGui::GetIO().MouseClickedLastCount[0] >= 2; }

}  // namespace

const char* LoadDialog::Title() { return Translate("lfdTitle"); }

const std::set<std::string>& LoadDialog::Extensions() const {
    return importDxf ? DxfExtensions() : ProgramExtensions();
}

bool LoadDialog::OpenChosen(const OpenFile& openFile) {
    // The row points into the listing, so the path is built and the file opened before Forget
    // empties it. With nothing highlighted no file is opened, yet the dialog still closes. The
    // flag is inverted because the box asks for absolute centres while the opener takes true for
    // relative ones.
    if (const std::string* row = browser.ChosenRow())
        openFile(browser.PathOf(*row), !absoluteArcCentres);
    browser.Forget();
    return true;
}

bool LoadDialog::Accept(const OpenFile& openFile) {
    const std::string* row = browser.ChosenRow();
    if (row != nullptr && ProgramBrowser::IsFolderRow(*row)) {
        browser.EnterFolderRow(*row);
        return false;
    }
    return OpenChosen(openFile);
}

bool LoadDialog::RowClicked(bool doubleClick, const OpenFile& openFile) {
    const std::string* row = browser.ChosenRow();
    if (row != nullptr && ProgramBrowser::IsFolderRow(*row)) {
        browser.EnterFolderRow(*row);
        return false;
    }
    // A single click stops at the first operand: the row stays highlighted for OK and the listing
    // is kept.
    return doubleClick && OpenChosen(openFile);
}

namespace {
// A combo box wide enough for its longest choice and the arrow, never
// narrower than `least`.
int WidthToShowEvery(const std::vector<std::string>& items, int least) {
    float widest = 0.0f;
    for (const std::string& item : items)
        widest = std::max(widest, ImGui::CalcTextSize(item.c_str()).x);
    // The arrow is as wide as the frame is high, and the text has padding on both sides. With a
    // widest text of 80, a frame height of 20 and a padding of 4 this gives 80 + 20 + 8 + 2 = 110,
    // which beats a least width of 100; a text of 60 gives 90, so 100 is used. Rounding up keeps a
    // fraction of a pixel from cutting the text.
    const float width = widest + ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().FramePadding.x + 2.0f;
    return std::max(least, static_cast<int>(std::ceil(width)));
}
}  // namespace

void LoadDialog::Show(Gui& gui, ZuMainContract::Presenter& presenter, DxfImportOptions& options,
                      const OpenFile& openFile) {
    if (!BeginBrowsing(gui, presenter, browser, Title(), Extensions()))
        return;
    ImGui::SameLine(0, 100);
    // The kept rows were filtered with the other set of extensions, so they are dropped and read
    // again in the next frame.
    if (ImGui::Checkbox(Translate("lfdImport"), &importDxf))
        browser.Forget();
    bool close = false;
    if (ListBoxFromList("##Arquivos", &browser.entryChoice, browser.entries, importDxf ? 6 : 11))
        close = RowClicked(SecondClickOfDoubleClick(), openFile);
    // Ends the list width that BeginBrowsing left pushed.
    ImGui::PopItemWidth();
    ImGui::Dummy(ImVec2(10, 6));

    if (importDxf) {
        ImGui::Text("%s", Translate("lfdImportOpt"));
        ImGui::Separator();
        ImGui::PushItemWidth(100);
        LabeledCombo(Translate("lfdUnits"), 100, WidthToShowEvery(ImportUnitOptions(), 100), &options.units,
                     ImportUnitOptions(), -1, nullptr);
        LabeledCombo(Translate("lfdLeadIn"), 100, 100, &options.leadInType, LeadTypeOptions(), -1, "leadIn");
        ImGui::SameLine(250, -1);
        // Both distance fields carry the same label, from which ImGui makes a widget's id. The two
        // scopes keep the ids apart; without them the lead-in and lead-out fields would clash.
        ImGui::PushID("leadIn");
        LabeledInputFloat(Translate("lfdDistance"), 350, 100, &options.leadInDistance, 1, 1.0f, 20.0f, "mm");
        ImGui::PopID();
        LabeledCombo(Translate("lfdLeadOut"), 100, 100, &options.leadOutType, LeadTypeOptions(), -1, "leadOut");
        ImGui::SameLine(250, -1);
        ImGui::PushID("leadOut");
        LabeledInputFloat(Translate("lfdDistance"), 350, 100, &options.leadOutDistance, 1, 1.0f, 20.0f, "mm");
        ImGui::PopID();
        ImGui::PopItemWidth();
    } else {
        ImGui::Checkbox(Translate("cdfDistanceModeIJK"), &absoluteArcCentres);
    }
    // Closing waits until here and does not return early, because the dialog that was begun must
    // still be ended in this frame.
    if (close)
        ImGui::CloseCurrentPopup();

    gui.EndDialogOkCancel(
        [&] {
            if (Accept(openFile))
                ImGui::CloseCurrentPopup();
        },
        [&] {
            Cancel();
            ImGui::CloseCurrentPopup();
        });
}

const char* SaveDialog::Title() { return Translate("sfdTitle"); }

bool SaveDialog::Accept(const SaveProgram& saveProgram) {
    // The name is checked first, so a refused one never reaches the save function. After either
    // failure the name and the listing stay as they were for another try; only a success clears
    // the message and drops the listing, which lets the next opening show the new file.
    if (!IsValidSaveName(fileName)) {
        message = Translate("ecInvalidFilename");
        return false;
    }
    if (!saveProgram(browser.PathOf(fileName))) {
        message = Translate("ecSaveFile");
        return false;
    }
    message.clear();
    browser.Forget();
    return true;
}

// Only fills in the name or changes the folder; writing is left to Accept.
void SaveDialog::RowClicked() {
    const std::string* row = browser.ChosenRow();
    if (row == nullptr)
        return;
    if (ProgramBrowser::IsFolderRow(*row))
        browser.EnterFolderRow(*row);
    else
        fileName = *row;
}

void SaveDialog::Cancel() {
    message.clear();
    browser.Forget();
}

void SaveDialog::Show(Gui& gui, ZuMainContract::Presenter& presenter, const SaveProgram& saveProgram) {
    if (!BeginBrowsing(gui, presenter, browser, Title(), SaveExtensions()))
        return;
    if (ListBoxFromList("##Arquivos", &browser.entryChoice, browser.entries, 8))
        RowClicked();
    ImGui::Dummy(ImVec2(10, 6));

    char buffer[256];
    // At most 255 bytes are copied, and strncpy adds no end mark when the name fills them, hence
    // the zero set by hand. A longer name is shown cut, but fileName keeps its full length until
    // the field is edited.
    std::strncpy(buffer, fileName.c_str(), sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    ImGui::Text("%s", Translate("Filename"));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    if (ImGui::InputText("##savefile", buffer, sizeof buffer, 0))
        fileName = buffer;
    ImGui::PopStyleVar(1);
    ImGui::Dummy(ImVec2(10, 10));
    ImGui::PushStyleColor(ImGuiCol_Text, gui.GetStyleColor(GuiColor::ErrorTextColor));
    // The save button is handled further down, so a message it sets is first seen in the next
    // frame.
    ImGui::Text("%s", message.c_str());
    ImGui::PopStyleColor(1);
    // Popped only here, after the name field, so that the field is drawn in the list's width too.
    ImGui::PopItemWidth();

    gui.EndDialog({{Translate("save"),
                    [&] {
                        // Accept returns false for two reasons, told apart by the text it has just
                        // set: only a failed write gets the presenter's reason on a second line,
                        // while a refused name keeps its message alone.
                        if (Accept(saveProgram))
                            ImGui::CloseCurrentPopup();
                        else if (message == Translate("ecSaveFile")) {
                            // Appended apart: g++ 12 at -O3 warns falsely
                            // (-Wrestrict) on a literal added to a temporary.
                            message += '\n';
                            message += presenter.SaveFailureText();
                        }
                    }},
                   {Translate("cancel"), [&] {
                        // The typed name and the current folder survive a cancel; only the message
                        // and the listing go.
                        Cancel();
                        ImGui::CloseCurrentPopup();
                    }}});
}
