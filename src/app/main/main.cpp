// zucnc: the operator program. Usage:
//   zucnc [-win] [-config DATABASE] [-board HOST]
// "-win" opens a 1300 x 768 window instead of the full screen; "-config"
// names the settings database (ZuCnc.db in the current folder by default);
// "-board" names the motion board for this run instead of the database's
// DeviceName (the board simulator on loopback, for instance).
#include <cstdio>
#include <iostream>
#include <string>

#include "app/main/AppMain.h"
#include "app/view/ZuCncView.h"
#include "core/CrashHandler.h"
#include "gui/GuiResources.h"
#include "params/CncDb.h"
#include "platform/TempFolder.h"
#include "shell/CommandLine.h"
#include "shell/TempCleaner.h"
#include "wizards/WizardList.h"

namespace {

std::string ArgumentText(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            text += ' ';
        }
        text += argv[i];
    }
    return text;
}

void SetWindowIcon(GLFWwindow* window) { SetGuiWindowIcon(window); }

}  // namespace

int main(int argc, char** argv) {
    InstallCrashHandlers();
    // What the clean-up cannot delete is a debugging note: the debug trace.
    CleanTempFolder(std::cerr);
    const CommandLine commandLine = ParseCommandLine(ArgumentText(argc, argv));
    if (commandLine.databaseFile) {
        DatabaseFileName = *commandLine.databaseFile;
    }
    // A missing database would be created empty and the machine would run
    // without its settings.
    if (const auto problem = DatabaseFileProblem(DatabaseFileName)) {
        return RefuseStart(commandLine.mode, *problem);
    }
    CleanTempFolder(std::cerr);
    // The logs (the link's among them, opened when the presenter is made)
    // live in the private temporary folder, which a first start must make.
    if (!platform::PrepareTempFolders()) {
        return RefuseStart(commandLine.mode,
                           "The private folder " + platform::TempFolder() + " cannot be used for the logs.");
    }
    // Texts made once keep the language in force at start.
    StopFaultTexts();
    WizardList::Instance();
    return AppMain(commandLine.mode, SetWindowIcon, commandLine.boardHost);
}
