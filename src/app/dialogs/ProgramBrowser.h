#pragma once
// The folder browsing the load and save dialogs share: the folder listed, its
// rows ("[..]" for the parent, "[name]" for each sub-folder, then file names)
// and the highlighted row. A program folder is a root: no "[..]" leads above
// it. The listing is kept until something empties it, so the file system is
// read once per folder shown, not once per frame. GUI thread only.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace ZuMainContract {
class Presenter;
}

class ProgramBrowser {
public:
    // Starts in the first program folder at the first call; then lists the
    // current folder again when its listing was emptied.
    void Refresh(ZuMainContract::Presenter& presenter, const std::vector<std::string>& programFolders,
                 const std::set<std::string>& extensions);

    // The folder combo picked program folder `index` (also the one shown).
    void PickProgramFolder(const std::vector<std::string>& programFolders, int32_t index);

    static bool IsFolderRow(const std::string& row) { return !row.empty() && row.front() == '['; }
    // Goes into the folder of a "[name]" row, or up one level for "[..]".
    void EnterFolderRow(const std::string& row);

    // The highlighted row, or null when the choice lies outside the list.
    const std::string* ChosenRow() const;
    std::string PathOf(const std::string& name) const { return currentFolder + kSeparator + name; }

    void Forget() { entries.clear(); }

    static constexpr char kSeparator = '/';

    bool started = false;
    std::string currentFolder;
    std::vector<std::string> entries;
    int32_t folderChoice = 0;
    int32_t entryChoice = -1;
};
