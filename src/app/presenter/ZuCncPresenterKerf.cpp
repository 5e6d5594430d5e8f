// The kerf step's warnings shown to the operator: places of the program too
// narrow for the kerf are left out of the cut path, and the operator must
// know where before the plate is cut.

#include <string>
#include <vector>

#include "app/presenter/ZuCncPresenter.h"
#include "core/ErrorCode.h"
#include "core/NumberText.h"
#include "core/Translation.h"
#include "parts/CncProgram.h"
#include "parts/PartProfile.h"

std::string ZuCncPresenter::KerfWarningsText(const std::vector<KerfWarning>& warnings) {
    if (warnings.empty())
        return {};
    // Every place gets its line: the popup scrolls, so none is left to the log.
    std::string text = std::string(Translate("kerfPlacesToCheck")) + " " + std::to_string(warnings.size());
    const std::string at = std::string(" ") + Translate("kerfPlaceAt") + " X ";
    for (const KerfWarning& w : warnings) {
        text += "\n" + w.part + at + FormatFixed(w.position.x, 1) + " Y " + FormatFixed(w.position.y, 1) + ": " +
                KerfWarningText(w.kind);
        if (!w.detail.empty())
            text += " (" + w.detail + ")";
    }
    return text;
}

void ZuCncPresenter::ShowKerfWarnings() {
    const std::string text = KerfWarningsText(Loaded().LastKerfResult().warnings);
    if (!text.empty())
        ShowErrorText(ecNoError, text);
}
