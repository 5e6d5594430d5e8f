// The generic view's dialogs: program load and save, referencing, manual cut
// and the confirmation before leaving. Their state lives in `dialogs`; what
// the view shares with its panels (import options, open and leave flags)
// stays in the view's members.
#include "app/dialogs/ProgramDialogs.h"
#include "app/view/ZuCncView.h"
#include "core/Translation.h"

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
    MachineAtLeave machine = MachineAtLeave::AtRest;
    if (leaveRequested && !exitConfirmed) {
        if (presenter->IsBoardUnreachable())
            machine = MachineAtLeave::Unreachable;
        else if (presenter->IsMachineActive())
            machine = MachineAtLeave::Active;
    }
    dialogs.leave.Show(*this, leaveRequested, exitConfirmed, machine,
                       {[this] { return presenter->StartExitStop(); },
                        [this](ExitStop& stop) { presenter->FollowExitStop(stop); }});
    SaveBeforeLeaving();
}

// The settings are saved while the window still shows: a save that fails as
// the operator leaves (a read-only disk, a database another program holds)
// is shown, and the operator tries again or leaves without saving, instead
// of the program ending with the failure unseen.
void ZuCncView::SaveBeforeLeaving() {
    if (exitConfirmed && !leaveSaveDone && leaveSaveFailure.empty())
        TrySaveBeforeLeaving();
    if (leaveSaveFailure.empty())
        return;
    // While it shows, this dialog alone decides whether the program ends.
    exitConfirmed = false;
    leaveRequested = false;
    switch (dialogs.saveFailed.Show(*this, leaveSaveFailure)) {
        case SaveFailedDialog::Choice::Retry:
            TrySaveBeforeLeaving();
            break;
        case SaveFailedDialog::Choice::Leave:
            leaveSaveFailure.clear();
            leaveSaveDone = true;
            exitConfirmed = true;
            break;
        case SaveFailedDialog::Choice::None:
            break;
    }
}

void ZuCncView::TrySaveBeforeLeaving() {
    errorMessage.clear();
    if (presenter->SaveParameters()) {
        leaveSaveFailure.clear();
        leaveSaveDone = true;
        exitConfirmed = true;
        return;
    }
    // The reason goes into the dialog, not into a second popup behind it.
    leaveSaveFailure = errorMessage.empty() ? std::string(Translate("saveFailedDlg")) : errorMessage;
    errorMessage.clear();
    exitConfirmed = false;
    leaveRequested = false;
}

void ZuCncView::ShowReferenceDialog() { dialogs.reference.Show(*this, *presenter); }

void ZuCncView::ShowManualCutDialog() {
    dialogs.manualCut.Show(*this, *presenter, manualCutOpen, CanStart(),
                           ImVec2(static_cast<float>(frameWidth), static_cast<float>(frameHeight)));
}
