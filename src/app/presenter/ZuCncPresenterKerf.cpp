// The kerf step's warnings shown to the operator: places of the program too
// narrow for the kerf are left out of the cut path, and the operator must
// know where before the plate is cut.

#include <cstddef>
#include <string>
#include <vector>

#include "app/presenter/ZuCncPresenter.h"
#include "core/ErrorCode.h"
#include "core/NumberText.h"
#include "parts/CncProgram.h"
#include "parts/PartProfile.h"

std::string ZuCncPresenter::KerfWarningsText(const std::vector<KerfWarning>& warnings) {
    if (warnings.empty())
        return {};
    // One popup line per place; a program full of small holes would push
    // the popup's OK button off the screen, so the rest are counted.
    std::string text = "Kerf: " + std::to_string(warnings.size()) +
                       (warnings.size() == 1 ? " place to check" : " places to check");
    const std::size_t shown = warnings.size() <= kKerfWarningsShown ? warnings.size() : kKerfWarningsShown - 1;
    for (std::size_t i = 0; i < shown; ++i) {
        const KerfWarning& w = warnings[i];
        text += "\n" + w.part + " at X " + FormatFixed(w.position.x, 1) + " Y " + FormatFixed(w.position.y, 1) +
                ": " + KerfWarningText(w.kind);
        if (!w.detail.empty())
            text += " (" + w.detail + ")";
    }
    if (shown < warnings.size())
        text += "\nand " + std::to_string(warnings.size() - shown) + " more";
    return text;
}

void ZuCncPresenter::ShowKerfWarnings() {
    const std::string text = KerfWarningsText(door.WindowProgram().LastKerfResult().warnings);
    if (!text.empty())
        ShowErrorText(ecNoError, text);
}
