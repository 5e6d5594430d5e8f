// The operator's own work pieces, done in the program's window against the
// board simulator: a drawing imported with leads and in its units, a flange
// made with the wizard, and the cut chart, whose process choice the cut
// values follow and whose edited rows are kept. Each flow starts the program
// afresh on a new copy of the default database.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/main/CuttingSession.h"
#include "core/Translation.h"
#include "cutcharts/CutChartQueries.h"
#include "cutcharts/ZuRirovoDb.h"

namespace {

namespace fs = std::filesystem;

// Where things are at 1300 x 768 (the window fills the screen's top left).
// Toolbar column: the cut-chart icon, the torch, the wizard icon.
constexpr int kCutChartIconX = 45, kCutChartIconY = 107;
constexpr int kWizardIconX = 45, kWizardIconY = 275;

// A place on the screen and the pixels there.
struct Area {
    int x0, y0, x1, y1;
};
std::vector<int> PixelsOf(const Screenshot& shot, const Area& a) {
    std::vector<int> values;
    for (int y = a.y0; y < a.y1; ++y) {
        for (int x = a.x0; x < a.x1; ++x) {
            const Pixel p = shot.At(x, y);
            values.insert(values.end(), {p.r, p.g, p.b});
        }
    }
    return values;
}
// The same area looks the same in both (the program draws the same values
// the same way every frame).
bool SameLook(const Screenshot& shot, const Area& a, const std::vector<int>& before) {
    return PixelsOf(shot, a) == before;
}
// Something there changed by more than a cursor or a blink would.
bool LooksChanged(const Screenshot& shot, const Area& a, const std::vector<int>& before) {
    const std::vector<int> now = PixelsOf(shot, a);
    int changed = 0;
    for (size_t i = 0; i + 2 < now.size() && i + 2 < before.size(); i += 3) {
        changed += std::abs(now[i] - before[i]) + std::abs(now[i + 1] - before[i + 1]) +
                           std::abs(now[i + 2] - before[i + 2]) >
                   60;
    }
    return changed > 20;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OperatorFilesTest : public CuttingSession {
protected:
    // A modal dialog's title bar, centred at x 650, over the black table.
    bool DialogAt(const Screenshot& s, int titleY) const {
        return ColourDistance(s.At(650, titleY), Pixel{0, 0, 0}) > 30;
    }

    // Clicks there and waits until the screen shows the click's effect
    // before the pointer leaves: the program reads where the pointer is when
    // it draws its next frame, which on a loaded machine comes late.
    void ClickAndSee(const std::string& name, int x, int y, const std::function<bool(const Screenshot&)>& shows,
                     const std::string& what) {
        ASSERT_TRUE(Click(x, y));
        ASSERT_TRUE(ScreenShows(name + ".png", shows)) << what << Evidence(name);
        ASSERT_TRUE(ParkPointer());
    }

    // Clicks a text field, types the value once the field has the keyboard,
    // and holds Return until the field shows the value entered (right
    // aligned again, its left part empty as before the click).
    void EnterValue(const std::string& name, int x, int y, const Area& left, const std::string& value) {
        std::vector<int> idle;
        {
            Screenshot shot(Shot(name + "-before.png"));
            ASSERT_TRUE(shot.Valid());
            idle = PixelsOf(shot, left);
        }
        // Then away from the field, which shows the pointer over it in another colour.
        ASSERT_NO_FATAL_FAILURE(ClickAndSee(name + "-editing", x, y,
                                            [&](const Screenshot& s) { return LooksChanged(s, left, idle); },
                                            "the field did not take the keyboard"));
        ASSERT_TRUE(Type(value));
        ASSERT_TRUE(HoldKeyUntil("Return", [&] {
            Screenshot s(Shot(name + "-entered.png"));
            return s.Valid() && SameLook(s, left, idle);
        })) << "the field kept the keyboard after Return"
            << Evidence(name + "-entered");
    }
};

// ---- Flow 6: cut charts ---------------------------------------------------

// The cut chart of the first torch the charts know, as the operator imports
// it in the configuration; the editor opens on its first process.
constexpr int kTorch = 1;
constexpr int kFirstProcess = 7;   // "8", first in display order
constexpr int kOtherProcess = 4;   // "30", the fourth in the process list
constexpr int kCarbonSteel = 1;
// Process "30" on carbon steel has two rows: 0.61 mm and 6.73 mm.
constexpr float kChosenThickness = 6.731f;
// Board parameter ids of the values the cut-chart editor applies.
constexpr uint32_t kBoardSetPointVoltage = 24;
constexpr uint32_t kBoardPierceTime = 46;
constexpr uint32_t kBoardPierceHeight = 48;
constexpr uint32_t kBoardCuttingHeight = 49;

// The editor at 1300 x 768: process combo, its list of six, the chart rows,
// the value column, the row buttons and the dialog's OK and Cancel.
constexpr int kProcessComboX = 408, kComboY = 185;
constexpr int kProcessItemX = 380, kFirstProcessItemY = 209, kProcessItemHeight = 22;
constexpr int kChartRowX = 400, kFirstChartRowY = 224, kChartRowHeight = 28;
constexpr int kPierceTimeX = 875, kPierceTimeY = 372;
constexpr int kSaveX = 912;
constexpr int kEditorOkX = 806, kEditorCancelX = 909, kEditorButtonY = 606;
constexpr int kEditorTitleY = 150;
const Area kRows{355, 212, 545, 266};
const Area kValues{806, 216, 944, 456};
const Area kPierceTimeLeft{807, 362, 870, 383};
const Area kProcessList{349, 200, 444, 330};
// Right of the toolbar's column, where its button's values show.
const Area kToolbarValues{110, 110, 360, 220};

bool FloatNear(const std::optional<std::vector<uint8_t>>& bytes, float expected) {
    if (!bytes || bytes->size() < 4) {
        return false;
    }
    float value = 0;
    std::memcpy(&value, bytes->data(), 4);
    return std::fabs(value - expected) < 0.005f;
}

class CutChartFlowTest : public OperatorFilesTest {
protected:
    void SetUp() override {
        OperatorFilesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ZuRirovoDb db(database.string());
        ASSERT_TRUE(db.ReplaceRirovoTables(GetBuiltinRirovoProcesses(kTorch), GetBuiltinRirovoParameters(kTorch)));
        ASSERT_TRUE(db.SetSetting("currentProcessId", std::to_string(kFirstProcess)));
    }

    // The stored chart row of the chosen process, material and thickness.
    std::vector<RirovoParameter> ChosenRows() {
        std::vector<RirovoParameter> rows;
        for (const RirovoParameter& row : ZuRirovoDb(database.string()).GetRirovoParameters()) {
            if (row.processId == kOtherProcess && row.materialId == kCarbonSteel &&
                std::fabs(row.thickness - kChosenThickness) < 0.001f) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    void OpenEditor(const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(ClickAndSee(name, kCutChartIconX, kCutChartIconY,
                                            [&](const Screenshot& s) { return DialogAt(s, kEditorTitleY); },
                                            "no cut-chart editor"));
    }
};

TEST_F(CutChartFlowTest, TheCutValuesFollowTheProcessAndAnEditedRowIsKept) {
    const size_t storedRows = GetBuiltinRirovoParameters(kTorch).size();
    RirovoParameter chartRow;
    for (const RirovoParameter& row : GetBuiltinRirovoParameters(kTorch)) {
        if (row.processId == kOtherProcess && row.materialId == kCarbonSteel &&
            std::fabs(row.thickness - kChosenThickness) < 0.001f) {
            chartRow = row;
        }
    }
    ASSERT_GT(chartRow.voltage, 0.0f) << "the chart has no such row";
    std::string why;
    ASSERT_TRUE(Launch(why)) << why;
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(Connect()) << "no connect" << Evidence("charts-connect");

    // The toolbar's cut-chart button tells the cut values in use while the
    // pointer is over it.
    std::vector<int> noValues, valuesBefore;
    {
        Screenshot shot(Shot("charts-no-values.png"));
        ASSERT_TRUE(shot.Valid());
        noValues = PixelsOf(shot, kToolbarValues);
    }
    ASSERT_TRUE(MoveTo(kCutChartIconX, kCutChartIconY));
    ASSERT_TRUE(ScreenShows("charts-values-before.png",
                            [&](const Screenshot& s) { return LooksChanged(s, kToolbarValues, noValues); }))
        << "no cut values beside the toolbar's button" << Evidence("charts-values-before");
    {
        Screenshot shot(Shot("charts-values-before.png"));
        valuesBefore = PixelsOf(shot, kToolbarValues);
    }

    // The editor opens on the first process and its rows.
    ASSERT_NO_FATAL_FAILURE(OpenEditor("charts-editor"));
    std::vector<int> firstRows, firstValues, firstProcessList;
    {
        Screenshot shot(Shot("charts-editor.png"));
        ASSERT_TRUE(shot.Valid());
        firstRows = PixelsOf(shot, kRows);
        firstValues = PixelsOf(shot, kValues);
        firstProcessList = PixelsOf(shot, kProcessList);
    }

    // Another process: its own rows show; choosing one of them, its values.
    ASSERT_TRUE(Click(kProcessComboX, kComboY));
    ASSERT_TRUE(ScreenShows("charts-processes.png",
                            [&](const Screenshot& s) { return LooksChanged(s, kProcessList, firstProcessList); }))
        << "the process list did not open" << Evidence("charts-processes");
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("charts-other-process", kProcessItemX,
                                        kFirstProcessItemY + 3 * kProcessItemHeight,
                                        [&](const Screenshot& s) { return LooksChanged(s, kRows, firstRows); },
                                        "the rows did not follow the process"));
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("charts-row", kChartRowX, kFirstChartRowY + kChartRowHeight,
                                        [&](const Screenshot& s) { return LooksChanged(s, kValues, firstValues); },
                                        "the values did not follow the row"));

    // The pierce time of that row changed and saved; Cancel leaves the
    // machine's values alone, but the chart keeps the row.
    ASSERT_NO_FATAL_FAILURE(EnterValue("charts-pierce-time", kPierceTimeX, kPierceTimeY, kPierceTimeLeft, "2.5"));
    std::vector<int> editedValues;
    {
        Screenshot shot(Shot("charts-edited.png"));
        ASSERT_TRUE(shot.Valid());
        editedValues = PixelsOf(shot, kValues);
    }
    // The database file changes when the row is written. It is not read
    // meanwhile: a reader would hold the lock the program's write needs.
    const auto written = fs::last_write_time(database);
    ASSERT_TRUE(Click(kSaveX, kComboY));
    ASSERT_TRUE(WaitUntil([&] { return fs::last_write_time(database) != written; }))
        << "nothing was written" << Evidence("charts-saved");
    ASSERT_TRUE(ParkPointer());
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("charts-closed", kEditorCancelX, kEditorButtonY,
                                        [&](const Screenshot& s) { return !DialogAt(s, kEditorTitleY); },
                                        "Cancel did not close the editor"));
    const std::vector<RirovoParameter> saved = ChosenRows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FLOAT_EQ(saved[0].pierceTime, 2.5f) << "the row was not stored with its new pierce time";
    EXPECT_EQ(ZuRirovoDb(database.string()).GetRirovoParameters().size(), storedRows) << "a row was added";

    // Reopened, the other row and back: the chart's row shows the saved value.
    ASSERT_NO_FATAL_FAILURE(OpenEditor("charts-reopened"));
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("charts-thin-row", kChartRowX, kFirstChartRowY,
                                        [&](const Screenshot& s) { return LooksChanged(s, kValues, editedValues); },
                                        "the values did not follow the row"));
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("charts-kept", kChartRowX, kFirstChartRowY + kChartRowHeight,
                                        [&](const Screenshot& s) { return SameLook(s, kValues, editedValues); },
                                        "the row does not show what was saved"));

    // OK: the board gets the row's values, the saved pierce time with them.
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("charts-ok", kEditorOkX, kEditorButtonY,
                                        [&](const Screenshot& s) { return !DialogAt(s, kEditorTitleY); },
                                        "OK did not close the editor"));
    const auto board = [&](uint32_t id) {
        return simulator->WithMachine([id](boardsim::BoardMachine& m) { return m.Parameter(id); });
    };
    EXPECT_TRUE(WaitUntil([&] {
        return FloatNear(board(kBoardSetPointVoltage), chartRow.voltage) &&
               FloatNear(board(kBoardPierceHeight), chartRow.pierceHeight) &&
               FloatNear(board(kBoardCuttingHeight), chartRow.cutHeight) && FloatNear(board(kBoardPierceTime), 2.5f);
    })) << "the board did not get the chosen row's values"
        << Evidence("charts-applied");
    // And the toolbar tells the new ones.
    ASSERT_TRUE(MoveTo(kCutChartIconX, kCutChartIconY));
    EXPECT_TRUE(ScreenShows("charts-values-after.png", [&](const Screenshot& s) {
        return LooksChanged(s, kToolbarValues, noValues) && LooksChanged(s, kToolbarValues, valuesBefore);
    })) << "the toolbar does not tell the chosen row's values"
        << Evidence("charts-values-after");
    ASSERT_TRUE(ParkPointer());
}

// ---- Flow 3: a drawing --------------------------------------------------

// The load dialog at 1300 x 768 with "Import DXF" ticked: the drawings of the
// program folder, then the import options (units, lead-in and lead-out with
// their lengths), each combo's list opening below it; OK is the fixture's
// kLoadOkX, kLoadOkY. A fixture's member hides a constant of the same name
// here inside the tests, so these names differ from the fixture's.
constexpr int kImportTickX = 551, kImportTickY = 219;
constexpr int kFirstFileX = 395, kFirstFileY = 255;
constexpr int kComboX = 470, kUnitsY = 490, kLeadInY = 526, kLeadOutY = 562, kComboItemHeight = 28;
constexpr int kLeadInLengthX = 730;
constexpr int kLoadTitleY = 105;
const Area kImportOptions{344, 444, 620, 462};
const Area kFirstFile{346, 243, 960, 268};
const Area kLeadInLengthLeft{682, 516, 735, 537};
enum Units { kMillimetre, kCentimetre, kMetre, kInch };
enum Lead { kNoLead, kPerpendicular, kTangent, kArc };

class DrawingFlowTest : public OperatorFilesTest {
protected:
    // Opens a combo of the import options and picks its item'th entry; the
    // combo shows the entry afterwards.
    void Choose(const std::string& name, int comboY, int item) {
        std::vector<int> closed;
        const Area list{432, comboY + 20, 500, comboY + 20 + 3 * kComboItemHeight};
        {
            Screenshot shot(Shot(name + "-closed.png"));
            ASSERT_TRUE(shot.Valid());
            closed = PixelsOf(shot, list);
        }
        ASSERT_TRUE(Click(kComboX, comboY));
        ASSERT_TRUE(ScreenShows(name + "-open.png", [&](const Screenshot& s) { return LooksChanged(s, list, closed); }))
            << "the list did not open" << Evidence(name + "-open");
        std::vector<int> open;
        {
            Screenshot shot(Shot(name + "-open.png"));
            open = PixelsOf(shot, list);
        }
        ASSERT_NO_FATAL_FAILURE(ClickAndSee(name + "-chosen", kComboX, comboY + 30 + item * kComboItemHeight,
                                            [&](const Screenshot& s) { return LooksChanged(s, list, open); },
                                            "the list did not close"));
    }
};

TEST_F(DrawingFlowTest, ADrawingImportedInCentimetresWithLeadsIsWrittenLoadedAndCut) {
    // A 50 x 30 rectangle drawn in centimetres.
    ASSERT_TRUE(PlaceProgram("parts/fuzz_dxf_import/lines_square.dxf", "plate.dxf"));
    ASSERT_NO_FATAL_FAILURE(Connected());

    ASSERT_NO_FATAL_FAILURE(ClickAndSee("dxf-load-dialog", CommandX(kPrograms), kCommandY,
                                        [&](const Screenshot& s) { return DialogAt(s, kLoadTitleY); },
                                        "no load dialog"));
    std::vector<int> noOptions;
    {
        Screenshot shot(Shot("dxf-load-dialog.png"));
        noOptions = PixelsOf(shot, kImportOptions);
    }
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("dxf-import-options", kImportTickX, kImportTickY,
                                        [&](const Screenshot& s) { return LooksChanged(s, kImportOptions, noOptions); },
                                        "no import options after ticking Import DXF"));

    ASSERT_NO_FATAL_FAILURE(Choose("dxf-units", kUnitsY, kCentimetre));
    ASSERT_NO_FATAL_FAILURE(Choose("dxf-lead-in", kLeadInY, kPerpendicular));
    ASSERT_NO_FATAL_FAILURE(Choose("dxf-lead-out", kLeadOutY, kPerpendicular));
    ASSERT_NO_FATAL_FAILURE(EnterValue("dxf-lead-in-length", kLeadInLengthX, kLeadInY, kLeadInLengthLeft, "3"));

    std::vector<int> noRowChosen;
    {
        Screenshot shot(Shot("dxf-no-row.png"));
        noRowChosen = PixelsOf(shot, kFirstFile);
    }
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("dxf-row", kFirstFileX, kFirstFileY,
                                        [&](const Screenshot& s) { return LooksChanged(s, kFirstFile, noRowChosen); },
                                        "the drawing's row was not chosen"));
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("dxf-ok", kLoadOkX, kLoadOkY,
                                        [&](const Screenshot& s) { return !DialogAt(s, kLoadTitleY); },
                                        "OK did not close the load dialog"));
    // The program is written beside the drawing and loaded from there.
    const fs::path written = ProgramFolder() / "plate.nc";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(written) && LogHas("GenerateDisplayList"); }))
        << "no program written and loaded" << Evidence("dxf-written");
    const std::string program = ReadText(written);
    // In millimetres: the rectangle 500 x 300, entered 3 mm from its first
    // corner across the edge, left 5 mm past it.
    EXPECT_NE(program.find("X 500.000 Y 300.000"), std::string::npos) << program;
    EXPECT_NE(program.find("G00 X -3.000 Y 0.000"), std::string::npos) << "no 3 mm lead-in\n" << program;
    EXPECT_NE(program.find("G01 X 0.000 Y -5.000"), std::string::npos) << "no 5 mm lead-out\n" << program;
    ASSERT_TRUE(ScreenShows("dxf-loaded.png", [&](const Screenshot& s) {
        return s.Count(300, 150, 1000, 650, [](const Pixel& p) { return ColourDistance(p, Pixel{0, 0, 0}) > 60; }) > 200;
    })) << "the program is not drawn over the table"
        << Evidence("dxf-loaded");

    // Cut as written: lit 3 mm before the corner, round the rectangle, out
    // 5 mm below it.
    simulator->SetTimeScale(kFastBoard);
    const std::vector<Cut> cuts = CutAsLoaded(program);
    ASSERT_EQ(cuts.size(), 1u) << program;
    EXPECT_NEAR(cuts[0].minX - originX, 0.0f, 3.0f);
    EXPECT_NEAR(cuts[0].maxX - originX, 500.0f, 3.0f);
    EXPECT_NEAR(cuts[0].minY - originY, -5.0f, 3.0f);
    EXPECT_NEAR(cuts[0].maxY - originY, 300.0f, 3.0f);
}

// ---- Flow 4: a wizard ---------------------------------------------------

// The wizard picker at 1300 x 768: the shapes down the left (the flange
// first), the picture, the flange's properties on the right, OK below.
constexpr int kFlangeX = 270, kFlangeY = 165, kShapeHeight = 116;
const Area kPicture{370, 125, 865, 620};
constexpr int kPropertyX = 1045, kOuterDiameterY = 159, kBoltCountY = 295;
constexpr int kWizardOkX = 941, kWizardOkY = 671;
constexpr int kWizardTitleY = 85;
const Area kOuterDiameterLeft{968, 149, 986, 170};
const Area kBoltCountLeft{968, 285, 986, 306};

TEST_F(OperatorFilesTest, AFlangeMadeWithTheWizardIsWrittenLoadedAndCut) {
    ASSERT_NO_FATAL_FAILURE(Connected());

    ASSERT_NO_FATAL_FAILURE(ClickAndSee("wizard-picker", kWizardIconX, kWizardIconY,
                                        [&](const Screenshot& s) { return DialogAt(s, kWizardTitleY); },
                                        "no wizard picker"));
    // The flange, picked after another shape: its picture comes back.
    std::vector<int> flange;
    {
        Screenshot shot(Shot("wizard-picker.png"));
        flange = PixelsOf(shot, kPicture);
    }
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("wizard-other", kFlangeX, kFlangeY + kShapeHeight,
                                        [&](const Screenshot& s) { return LooksChanged(s, kPicture, flange); },
                                        "another shape was not shown"));
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("wizard-flange", kFlangeX, kFlangeY,
                                        [&](const Screenshot& s) { return !LooksChanged(s, kPicture, flange); },
                                        "the flange was not shown again"));
    // A flange of 120 mm with four bolt holes instead of 100 mm and six.
    ASSERT_NO_FATAL_FAILURE(EnterValue("wizard-outer", kPropertyX, kOuterDiameterY, kOuterDiameterLeft, "120"));
    ASSERT_NO_FATAL_FAILURE(EnterValue("wizard-bolts", kPropertyX, kBoltCountY, kBoltCountLeft, "4"));
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("wizard-ok", kWizardOkX, kWizardOkY,
                                        [&](const Screenshot& s) { return !DialogAt(s, kWizardTitleY); },
                                        "OK did not close the wizard picker"));

    const fs::path written = temp / "wizard.nc";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(written) && LogHas("GenerateDisplayList"); }))
        << "no program made and loaded" << Evidence("wizard-written");
    ASSERT_TRUE(ScreenShows("wizard-loaded.png", [&](const Screenshot& s) {
        return !DialogAt(s, kWizardTitleY) &&
               s.Count(300, 150, 1000, 650, [](const Pixel& p) { return ColourDistance(p, Pixel{0, 0, 0}) > 60; }) > 200;
    })) << "the flange is not drawn over the table"
        << Evidence("wizard-loaded");
    // The main screen with a program on it, as the README shows it.
    std::error_code ignored;
    fs::copy_file(Shot("wizard-loaded.png"), fs::path(ZU_BINARY_DIR) / "main-screen.png",
                  fs::copy_options::overwrite_existing, ignored);
    const std::string program = ReadText(written);
    // Six cuts: the centre hole, four bolt holes, the outside.
    size_t pierces = 0;
    std::istringstream lines(program);
    for (std::string line; std::getline(lines, line);) {
        pierces += line.rfind("M3", 0) == 0 && line.find_first_not_of(' ', 2) == std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(pierces, 6u) << program;

    // Cut as made, each hole and the outside lit where the program lights it.
    simulator->SetTimeScale(kFastBoard);
    const std::vector<Cut> cuts = CutAsLoaded(program);
    EXPECT_EQ(cuts.size(), 6u) << program;
}

}  // namespace

namespace {

// ---- The first run: the README's tour on the default database -------------

// Parameter id of the homing order in the database's ConfigParameters.
constexpr int kIdHomeAxisOrder = 10021;

// The program and the board as a fresh checkout starts them: the default
// database as it is built, nothing written into it but the homing order
// when the database does not name one yet.
class FirstRunTest : public OperatorFilesTest {
protected:
    void SetUp() override {
        ProgramSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        CncDb db(database.string());
        bool ordered = false;
        for (const auto& [id, value] : db.ReadConfigParameters()) {
            ordered = ordered || (id == kIdHomeAxisOrder && !value.empty());
        }
        if (!ordered) {
            ASSERT_TRUE(db.WriteConfigParameter(kIdHomeAxisOrder, "2,0,1"));  // Z first, then X and Y
        }
        simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(300); });
    }
};

// Connect, reference, load, set the origin, cut, and choose the cut values
// in the cut chart, all from the screen: the cut lights the torch at each
// pierce of the program, the torch's output and an arc near the set point
// show while it burns, and the chart lists the built-in rows of the current
// process, whose values OK sends to the board.
TEST_F(FirstRunTest, TheTourRunsOnTheDefaultDatabase) {
    ASSERT_TRUE(PlaceProgram("main/two-squares.nc", "two-squares.nc"));
    const std::string program = ReadText(ProgramFolder() / "two-squares.nc");
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
    ASSERT_NO_FATAL_FAILURE(LoadThroughTheDialog());
    ASSERT_NO_FATAL_FAILURE(SetOriginHere());

    simulator->SetTimeScale(kFastBoard);
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    bool lit = false, outputShown = false;
    float volts = 0.0f, setPoint = 0.0f;
    ASSERT_TRUE(WaitUntil([&] {
        simulator->WithMachine([&](boardsim::BoardMachine& m) {
            if (!m.Snapshot().torchOn) {
                return;
            }
            lit = true;
            outputShown = outputShown || (m.Snapshot().outputs & 1u) != 0;
            const auto bytes = m.Parameter(boardsim::board_id::CurrentVoltage);
            if (bytes && bytes->size() == 4) {
                std::memcpy(&volts, bytes->data(), 4);
            }
            const auto sent = m.Parameter(boardsim::board_id::SetPointVoltage);
            if (sent && sent->size() == 4) {
                std::memcpy(&setPoint, sent->data(), 4);
            }
        });
        return Status() == Translate("statusIdle") && simulator->Snapshot().idle;
    }, std::chrono::seconds(60)))
        << "the cut did not end: " << Status() << Evidence("first-run-cut");
    EXPECT_TRUE(lit) << "the torch was never lit";
    EXPECT_TRUE(outputShown) << "the torch's output (pin 1) did not show the torch on";
    // The set point of the chart row a first start takes.
    EXPECT_GT(setPoint, 0.0f);
    EXPECT_NEAR(volts, setPoint, 0.5f) << "the arc voltage while lit";
    const std::vector<Cut> cuts = ExecutedCuts(Records());
    EXPECT_EQ(cuts.size(), PiercePoints(program).size());
    for (const Cut& cut : cuts) {
        EXPECT_TRUE(cut.finished);
    }

    // The cut chart opens on the chart's first process, as after an import,
    // with its built-in rows; the first row's values go to the board.
    RirovoParameter firstRow;
    {
        ZuRirovoDb chart(database.string());
        ASSERT_FALSE(chart.GetRirovoProcesses().empty());
        const int32_t firstProcess = chart.GetRirovoProcesses().front().id;
        for (const RirovoParameter& row : chart.GetRirovoParameters()) {
            if (row.processId == firstProcess && row.materialId == kCarbonSteel && !row.quality) {
                firstRow = row;
                break;
            }
        }
    }
    ASSERT_GT(firstRow.voltage, 0.0f) << "no chart row for the current process";
    ASSERT_NE(firstRow.voltage, 160.0f);
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("first-run-chart", kCutChartIconX, kCutChartIconY,
                                        [&](const Screenshot& s) { return DialogAt(s, kEditorTitleY); },
                                        "no cut-chart editor"));
    std::vector<int> values;
    {
        Screenshot shot(Shot("first-run-chart.png"));
        ASSERT_TRUE(shot.Valid());
        values = PixelsOf(shot, kValues);
    }
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("first-run-row", kChartRowX, kFirstChartRowY,
                                        [&](const Screenshot& s) { return LooksChanged(s, kValues, values); },
                                        "the values did not follow the row"));
    ASSERT_NO_FATAL_FAILURE(ClickAndSee("first-run-chart-ok", kEditorOkX, kEditorButtonY,
                                        [&](const Screenshot& s) { return !DialogAt(s, kEditorTitleY); },
                                        "OK did not close the editor"));
    EXPECT_TRUE(WaitUntil([&] {
        return FloatNear(simulator->WithMachine([](boardsim::BoardMachine& m) {
            return m.Parameter(kBoardSetPointVoltage);
        }), firstRow.voltage);
    })) << "the board did not get the row's set point" << Evidence("first-run-applied");
}

}  // namespace
