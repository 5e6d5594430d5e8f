// The generic view's dialogs: program load and save, referencing, manual cut
// and the confirmation before leaving. Their state lives in `dialogs`; what
// the view shares with its panels (import options, open and leave flags)
// stays in the view's members.
#include "app/dialogs/ProgramDialogs.h"
#include "app/view/ZuCncView.h"

void ZuCncView::ShowLoadDialog() {
    DxfImportOptions options{importUnits, importLeadInType, importLeadOutType, importLeadInDistance,
                             importLeadOutDistance};
    dialogs.load.Show(*this, *presenter, options,
                      [this](const std::string& path, bool relativeArcCentres) { OpenFile(path, relativeArcCentres); });
    importUnits = options.units;
    importLeadInType = options.leadInType;
    importLeadOutType = options.leadOutType;
    importLeadInDistance = options.leadInDistance;
    importLeadOutDistance = options.leadOutDistance;
}

void ZuCncView::ShowSaveDialog() {
    dialogs.save.Show(*this, *presenter, [this](const std::string& path) { return SaveProgram(path); });
}

void ZuCncView::ShowLeaveDialog() {
    // Asked only while the dialog is up: it reads the board's state.
    const bool active = leaveRequested && !exitConfirmed && presenter->IsMachineActive();
    dialogs.leave.Show(*this, leaveRequested, exitConfirmed, active,
                       [this] { (void)presenter->StopMachineForExit(); });
}

void ZuCncView::ShowReferenceDialog() { dialogs.reference.Show(*this, *presenter); }

void ZuCncView::ShowManualCutDialog() {
    dialogs.manualCut.Show(*this, *presenter, manualCutOpen, CanStart(),
                           ImVec2(static_cast<float>(frameWidth), static_cast<float>(frameHeight)));
}
