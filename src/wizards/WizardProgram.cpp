/*
 * Takes a wizard through building, saving and loading, each step run only when the one before
 * succeeded. A refused build or failed save returns early with its code and message, whereas a
 * failed load shows only in loaded and leaves the code at ecNoError.
 */
#include "wizards/WizardProgram.h"

#include <locale>
#include <memory>
#include <sstream>

#include "core/Translation.h"
#include "gcode/GcDOM.h"
#include "platform/AtomicFile.h"
#include "platform/TempFolder.h"
#include "wizards/WizardScript.h"

std::string WizardProgramPath() { return platform::TempFolder() + kWizardProgramName; }

WizardProgramResult GenerateWizardProgram(const WizardScript& wizard, const WizardProgramLoader& load) {
    WizardProgramResult result;
    std::unique_ptr<GcDOM> program = wizard.BuildProgram(&result.message);
    if (!program) {
        result.code = ecWizardGenerateError;
        return result;
    }
    std::ostringstream text;
    // Keeps 12.5 from being written as 12,5 under another global locale.
    text.imbue(std::locale::classic());
    GcDOM::WriteGcode(text, *program);
    result.path = WizardProgramPath();
    if (!platform::SaveFileAtomically(result.path, text.str())) {
        result.code = ecSaveFile;
        result.message = GetErrorCodeText(ecSaveFile);
        return result;
    }
    result.loaded = load(result.path);
    return result;
}
