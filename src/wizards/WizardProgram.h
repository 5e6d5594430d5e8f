#pragma once
// Turning a wizard into a loaded program: its contours become one cutting
// program, written as plain G-code (no cut-settings header, so loading it
// changes no cut settings) to "wizard.nc" in the private temporary folder,
// and that file is loaded through the ordinary program road, so kerf, leads
// and cut order apply as for any file.
//
// The file is saved whole or not at all (platform::SaveFileAtomically): a
// reader never sees half a program, a failed save keeps the previous one,
// and a link planted under that name is replaced, never written through.
//
// Thread rule: GUI thread.

#include <functional>
#include <string>

#include "core/ErrorCode.h"

class WizardScript;

inline constexpr const char* kWizardProgramName = "wizard.nc";

// Loads the program file at path the way the operator's loads do (the view
// passes its OpenFile); false when the load failed, which it has reported.
using WizardProgramLoader = std::function<bool(const std::string& path)>;

struct WizardProgramResult {
    // ecNoError when the file was written and handed to the loader;
    // ecWizardGenerateError when the wizard's values make no program;
    // ecSaveFile when the file could not be written.
    ErrorCode code = ecNoError;
    std::string message;  // why, translated, for the operator
    std::string path;     // the file written
    bool loaded = false;  // the loader's answer
};

// Path of the wizard program in the temporary folder.
std::string WizardProgramPath();

// Builds the wizard's program from its last Build, writes it and loads it.
// Nothing is written and nothing loaded unless the wizard has a program.
WizardProgramResult GenerateWizardProgram(const WizardScript& wizard, const WizardProgramLoader& load);
