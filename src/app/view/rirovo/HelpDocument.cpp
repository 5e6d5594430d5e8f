/*
 * Derives the manual's place from the program's own path and passes it to the desktop's viewer.
 */
#include "app/view/rirovo/HelpDocument.h"

#include "platform/Executable.h"
#include "platform/ShellOpen.h"

std::string HelpDocumentPath(const std::string& executableFile) {
    const size_t slash = executableFile.find_last_of('/');
    // A relative path is refused, because its folder would depend on the current one.
    if (slash == std::string::npos || executableFile[0] != '/')
        return {};
    return executableFile.substr(0, slash + 1) + kHelpDocumentName;
}

bool OpenHelpDocument() {
    const std::string path = HelpDocumentPath(platform::ExecutableFile());
    return !path.empty() && platform::ShellOpen(path);
}
