#pragma once
// The program load and save dialogs: modal popups that browse the program
// folders. Each keeps its own state for the whole run (folder, highlighted
// row, options, file name), so a reopened dialog shows what it showed when it
// closed; only the listing is read afresh. Drawn every frame by its Show,
// which draws nothing while its popup is closed. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "app/dialogs/ProgramBrowser.h"

class Gui;
namespace ZuMainContract {
class Presenter;
}

// How a DXF drawing is turned into a program (the view keeps these).
struct DxfImportOptions {
    int32_t units = 0;             // index into ImportUnitOptions: mm, cm, m, inch
    int32_t leadInType = 0;        // LeadType
    int32_t leadOutType = 0;       // LeadType
    float leadInDistance = 5.0f;   // mm, 1 .. 20
    float leadOutDistance = 5.0f;  // mm, 1 .. 20
};

class LoadDialog {
public:
    // The view's file opener: a ".dxf" path is imported with the options, any
    // other is loaded; the flag is true for relative arc centres.
    using OpenFile = std::function<void(const std::string& path, bool relativeArcCentres)>;

    // The popup's id, to open it with ImGui::OpenPopup.
    static const char* Title();
    void Show(Gui& gui, ZuMainContract::Presenter& presenter, DxfImportOptions& options, const OpenFile& openFile);

    // OK: a highlighted folder row is entered and the dialog stays open; a
    // highlighted file is opened; the dialog then closes. True when it closed.
    bool Accept(const OpenFile& openFile);
    // A click on a row: a folder row is entered; a file is opened only by the
    // second press of a double click. True when the dialog is to close.
    bool RowClicked(bool doubleClick, const OpenFile& openFile);
    void Cancel() { browser.Forget(); }

    const std::set<std::string>& Extensions() const;

    ProgramBrowser browser;
    bool importDxf = false;
    bool absoluteArcCentres = false;

private:
    bool OpenChosen(const OpenFile& openFile);
};

class SaveDialog {
public:
    using SaveProgram = std::function<bool(const std::string& path)>;

    static const char* Title();
    void Show(Gui& gui, ZuMainContract::Presenter& presenter, const SaveProgram& saveProgram);

    // Save: checks the name, writes the program and reports the outcome on
    // the message line. True when the program was written (the dialog closes).
    bool Accept(const SaveProgram& saveProgram);
    // A click on a row: a folder row is entered, a file row gives its name.
    void RowClicked();
    void Cancel();

    ProgramBrowser browser;
    std::string fileName;
    std::string message;  // shown in the error colour; empty when all is well
};
