/*
 * Keeps the listing as a cache: Refresh fills the rows only while they are empty, and each change
 * of folder empties them, so the next Refresh reads the new folder.
 */
#include "app/dialogs/ProgramBrowser.h"

#include <algorithm>

#include "app/presenter/ZuMainContract.h"

void ProgramBrowser::Refresh(ZuMainContract::Presenter& presenter, const std::vector<std::string>& programFolders,
                             const std::set<std::string>& extensions) {
    if (!started) {
        started = true;
        currentFolder = programFolders.empty() ? std::string() : programFolders.front();
    }
    if (!entries.empty())
        return;
    // The match is on the whole path: with the program folder "/prog", "/prog/a" gets the parent
    // row and "/prog" does not.
    if (std::find(programFolders.begin(), programFolders.end(), currentFolder) == programFolders.end())
        entries.emplace_back("[..]");
    for (std::string& row : presenter.ListFolders(currentFolder))
        entries.push_back(std::move(row));
    for (std::string& name : presenter.ListFiles(currentFolder, extensions))
        entries.push_back(std::move(name));
}

void ProgramBrowser::PickProgramFolder(const std::vector<std::string>& programFolders, int32_t index) {
    if (index >= 0 && static_cast<size_t>(index) < programFolders.size())
        currentFolder = programFolders[static_cast<size_t>(index)];
    entries.clear();
}

void ProgramBrowser::EnterFolderRow(const std::string& row) {
    // Copied out before the clear below, as the row may be an element of that same list. "[parts]"
    // has 7 characters, so substr(1, 5) gives "parts".
    const std::string name = row.size() >= 2 ? row.substr(1, row.size() - 2) : std::string();
    if (name == "..") {
        const size_t cut = currentFolder.rfind(kSeparator);
        if (cut != std::string::npos)
            currentFolder.erase(cut);
    } else if (!name.empty()) {
        currentFolder += kSeparator + name;
    }
    entries.clear();
}

const std::string* ProgramBrowser::ChosenRow() const {
    if (entryChoice < 0 || static_cast<size_t>(entryChoice) >= entries.size())
        return nullptr;
    // The pointer is good only until the listing is next emptied.
    return &entries[static_cast<size_t>(entryChoice)];
}
