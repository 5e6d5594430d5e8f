#include "app/dialogs/ProgramDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "DialogTestSupport.h"
#include "app/dialogs/DialogRules.h"
#include "core/Translation.h"
#include "gui/Gui.h"

namespace {

using dialog_test::ClickBarButton;
using dialog_test::DialogTest;
using dialog_test::PopupOpen;
using gui_test::ImGuiHarness;

struct Opened {
    std::string path;
    bool relative;
};

// Two program folders; the first holds a sub-folder and files of every kind.
class ProgramDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        rootA = scratch + "/programs";
        rootB = scratch + "/usb";
        for (const std::string& dir : {rootA + "/sub", rootB})
            std::filesystem::create_directories(dir);
        for (const char* name : {"a.nc", "b.TXT", "c.Tap", "d.zu", "e.cnc", "f.dxf", "g.DXF", "h.bak", "noext"})
            std::ofstream(rootA + "/" + name) << "G0 X1\n";
        std::ofstream(rootA + "/sub/inner.nc") << "G0 X1\n";
        params->StorageDeviceList.Set(rootA + "," + rootB);
    }

    static std::vector<std::string> Sorted(std::vector<std::string> rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    LoadDialog::OpenFile Recorder() {
        return [this](const std::string& path, bool relative) { opened.push_back({path, relative}); };
    }

    std::string rootA, rootB;
    std::vector<Opened> opened;
};

TEST_F(ProgramDialogTest, LoadListsProgramsOrDrawingsInAnyLetterCase) {
    LoadDialog dialog;
    const auto folders = presenter->GetProgramFolders();
    dialog.browser.Refresh(*presenter, folders, dialog.Extensions());
    EXPECT_EQ(dialog.browser.currentFolder, rootA);
    ASSERT_FALSE(dialog.browser.entries.empty());
    EXPECT_EQ(dialog.browser.entries.front(), "[sub]");  // a program folder has no "[..]"
    EXPECT_EQ(Sorted(dialog.browser.entries), (std::vector<std::string>{"[sub]", "a.nc", "b.TXT", "c.Tap", "d.zu",
                                                                         "e.cnc"}));
    dialog.importDxf = true;
    dialog.browser.Forget();
    dialog.browser.Refresh(*presenter, folders, dialog.Extensions());
    EXPECT_EQ(Sorted(dialog.browser.entries), (std::vector<std::string>{"[sub]", "f.dxf", "g.DXF"}));
}

TEST_F(ProgramDialogTest, LoadWalksFoldersAndOpensOnlyFiles) {
    LoadDialog dialog;
    const auto folders = presenter->GetProgramFolders();
    auto refresh = [&] { dialog.browser.Refresh(*presenter, folders, dialog.Extensions()); };
    refresh();
    // OK on a folder row enters it and keeps the dialog open.
    dialog.browser.entryChoice = 0;
    EXPECT_FALSE(dialog.Accept(Recorder()));
    refresh();
    EXPECT_EQ(dialog.browser.currentFolder, rootA + "/sub");
    EXPECT_EQ(dialog.browser.entries, (std::vector<std::string>{"[..]", "inner.nc"}));
    EXPECT_TRUE(opened.empty());

    // A single click on a file only highlights it; the double click opens it.
    dialog.browser.entryChoice = 1;
    EXPECT_FALSE(dialog.RowClicked(false, Recorder()));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(dialog.RowClicked(true, Recorder()));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, rootA + "/sub/inner.nc");
    EXPECT_TRUE(opened[0].relative);
    EXPECT_TRUE(dialog.browser.entries.empty());  // listed afresh at the next opening

    // "[..]" with a single click leads back to the program folder.
    refresh();
    dialog.browser.entryChoice = 0;
    EXPECT_FALSE(dialog.RowClicked(false, Recorder()));
    refresh();
    EXPECT_EQ(dialog.browser.currentFolder, rootA);

    // OK on a file opens it with absolute arc centres when that box is ticked.
    dialog.absoluteArcCentres = true;
    const auto a = std::find(dialog.browser.entries.begin(), dialog.browser.entries.end(), "a.nc");
    dialog.browser.entryChoice = static_cast<int32_t>(a - dialog.browser.entries.begin());
    EXPECT_TRUE(dialog.Accept(Recorder()));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].path, rootA + "/a.nc");
    EXPECT_FALSE(opened[1].relative);

    // Nothing highlighted, or a choice past the end: OK only closes.
    for (int32_t choice : {-1, 99}) {
        refresh();
        dialog.browser.entryChoice = choice;
        EXPECT_TRUE(dialog.Accept(Recorder()));
    }
    EXPECT_EQ(opened.size(), 2u);

    // The combo goes straight to another program folder, which has no "[..]".
    dialog.browser.PickProgramFolder(folders, 1);
    refresh();
    EXPECT_EQ(dialog.browser.currentFolder, rootB);
    EXPECT_TRUE(dialog.browser.entries.empty());
}

// The load dialog drawn in frames of the GUI library.
class DrawnLoadDialogTest : public ProgramDialogTest {
protected:
    ImGuiHarness harness;
    Gui gui;
    LoadDialog dialog;
    DxfImportOptions options;
    std::function<void()> body = [this] { dialog.Show(gui, *presenter, options, Recorder()); };
};

TEST_F(DrawnLoadDialogTest, OkOpensTheHighlightedFile) {
    dialog_test::OpenAndDraw(harness, LoadDialog::Title(), body);
    ASSERT_TRUE(PopupOpen(LoadDialog::Title()));
    const auto& rows = dialog.browser.entries;
    dialog.browser.entryChoice = dialog_test::IndexOf(rows, "e.cnc");
    ClickBarButton(harness, LoadDialog::Title(), 2, 0, body);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, rootA + "/e.cnc");
    EXPECT_FALSE(PopupOpen(LoadDialog::Title()));

    // Reopened with the DXF options shown; Cancel closes without opening and
    // the options and the box stay as they were left.
    dialog.importDxf = true;
    options.leadInType = 3;
    dialog_test::OpenAndDraw(harness, LoadDialog::Title(), body);
    EXPECT_EQ(dialog.browser.currentFolder, rootA);
    EXPECT_EQ(Sorted(dialog.browser.entries), (std::vector<std::string>{"[sub]", "f.dxf", "g.DXF"}));
    ClickBarButton(harness, LoadDialog::Title(), 2, 1, body);
    EXPECT_FALSE(PopupOpen(LoadDialog::Title()));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(dialog.importDxf);
    EXPECT_EQ(options.leadInType, 3);
}

TEST_F(DrawnLoadDialogTest, DoubleClickOnAListedProgramOpensItAndASingleClickOnlyHighlights) {
    dialog_test::OpenAndDraw(harness, LoadDialog::Title(), body);
    const auto& rows = dialog.browser.entries;
    const int row = dialog_test::IndexOf(rows, "a.nc");
    ImGuiWindow* list = dialog_test::ListOf(LoadDialog::Title());
    ASSERT_NE(list, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float font = gui.FontSans22()->FontSize;
    const ImVec2 at(list->Pos.x + 30, list->Pos.y + style.FramePadding.y +
                                          static_cast<float>(row) * (font + style.ItemSpacing.y) + font / 2);
    harness.Click(at, body);
    EXPECT_EQ(dialog.browser.entryChoice, row);
    EXPECT_TRUE(opened.empty());
    harness.Click(at, body);  // within the double-click time
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, rootA + "/a.nc");
    harness.Frame(body);
    EXPECT_FALSE(PopupOpen(LoadDialog::Title()));
}

class SaveDialogTest : public ProgramDialogTest {
protected:
    SaveDialog::SaveProgram Saver(bool result) {
        return [this, result](const std::string& path) {
            saved.push_back(path);
            return result;
        };
    }
    std::vector<std::string> saved;
};

TEST_F(SaveDialogTest, RefusedNamesAndFailedWritesAreShownAndKeepTheDialogOpen) {
    SaveDialog dialog;
    dialog.browser.Refresh(*presenter, presenter->GetProgramFolders(), SaveExtensions());
    EXPECT_EQ(Sorted(dialog.browser.entries), (std::vector<std::string>{"[sub]", "a.nc", "b.TXT", "c.Tap", "e.cnc"}));

    for (const char* name : {"", "part.zu", "my part.nc"}) {
        SCOPED_TRACE(name);
        dialog.fileName = name;
        EXPECT_FALSE(dialog.Accept(Saver(true)));
        EXPECT_EQ(dialog.message, Translate("ecInvalidFilename"));
    }
    EXPECT_TRUE(saved.empty());

    dialog.fileName = "part.nc";
    EXPECT_FALSE(dialog.Accept(Saver(false)));
    EXPECT_EQ(dialog.message, Translate("ecSaveFile"));
    EXPECT_FALSE(dialog.browser.entries.empty());  // the listing stays

    EXPECT_TRUE(dialog.Accept(Saver(true)));
    EXPECT_EQ(saved.back(), rootA + "/part.nc");
    EXPECT_TRUE(dialog.message.empty());
    EXPECT_EQ(dialog.fileName, "part.nc");  // offered again at the next opening
}

TEST_F(SaveDialogTest, ClickedFileGivesItsNameAndAFolderIsEntered) {
    SaveDialog dialog;
    const auto folders = presenter->GetProgramFolders();
    dialog.browser.Refresh(*presenter, folders, SaveExtensions());
    const auto& rows = dialog.browser.entries;
    dialog.browser.entryChoice = dialog_test::IndexOf(rows, "a.nc");
    dialog.RowClicked();
    EXPECT_EQ(dialog.fileName, "a.nc");
    dialog.browser.entryChoice = dialog_test::IndexOf(rows, "[sub]");
    dialog.RowClicked();
    EXPECT_EQ(dialog.fileName, "a.nc");
    dialog.browser.Refresh(*presenter, folders, SaveExtensions());
    EXPECT_TRUE(dialog.Accept(Saver(true)));
    EXPECT_EQ(saved.back(), rootA + "/sub/a.nc");
}

// The program is written beside the window: the dialog closes as the save
// is queued, and a write that fails says why on the message line.
TEST_F(SaveDialogTest, DrawnFailedWriteShowsTheFailure) {
    ImGuiHarness harness;
    Gui gui;
    SaveDialog dialog;
    dialog.fileName = "out.nc";
    // A folder of that name stands where the presenter would write the file.
    std::filesystem::create_directory(rootA + "/out.nc");
    const SaveDialog::SaveProgram save = [this](const std::string& path) { return presenter->SaveProgram(path); };
    auto body = [&] { dialog.Show(gui, *presenter, save); };
    dialog_test::OpenAndDraw(harness, SaveDialog::Title(), body);
    ClickBarButton(harness, SaveDialog::Title(), 2, 0, body);
    EXPECT_FALSE(PopupOpen(SaveDialog::Title()));
    ASSERT_TRUE(FramesWhile([&] { return presenter->IsProgramSaveRunning(); }));
    // The refusal, then why the file could not be written.
    ASSERT_FALSE(view.errors.empty());
    const std::string shown = view.errors.back();
    EXPECT_EQ(shown.rfind(std::string(Translate("ecSaveFile")) + "\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("Is a directory"), std::string::npos) << shown;
    EXPECT_TRUE(std::filesystem::is_directory(rootA + "/out.nc"));
}

}  // namespace
