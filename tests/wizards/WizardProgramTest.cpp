// Regenerate: ZU_UPDATE_GOLDEN=1 ctest -R wizards_tests; read the diff before committing.
//
// The program a wizard writes is the text the operator's table cuts: the
// examples are compared byte for byte with their golden files, and every
// wizard's default program is loaded the way a program file is.

#include "wizards/WizardProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Translation.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "platform/AtomicFile.h"
#include "support/FileText.h"
#include "support/Golden.h"
#include "support/ScratchTempFolder.h"
#include "wizards/WizardList.h"
#include "wizards/WizardShapes.h"

namespace {

namespace fs = std::filesystem;

// Loads like the operator's program loads: millimetres, absolute moves, arc
// centres relative to the arc's start.
struct OrdinaryLoad {
    // Results of the load stay here after the call, so a test can look at the parts and messages
    // once GenerateWizardProgram has returned.
    CncProgram program;
    ProgramLoadMessages messages;
    // Counts attempts, successful or not: it goes up before the file is opened, so 0 proves that
    // the generator stopped before the loading step.
    int calls = 0;

    // The returned function holds a pointer to this object, so the OrdinaryLoad must outlive it
    // and must not be moved in between. The tests keep it as a local beside the
    // GenerateWizardProgram call.
    WizardProgramLoader Loader() {
        return [this](const std::string& path) {
            ++calls;
            CncProgramFile file(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
            return file.Load(path, program, messages);
        };
    }
};

class WizardProgramTest : public ScratchTempFolderTest {
protected:
    // The base set-up runs first, then the folder is made here, because the generator reports a
    // save error when it is absent rather than making it.
    void SetUp() override {
        ScratchTempFolderTest::SetUp();
        fs::create_directories(folder);
    }
    static std::string Read(const std::string& path) { return ReadFileText(path); }
};

}  // namespace

TEST_F(WizardProgramTest, ExamplesWriteTheirGoldenPrograms) {
    struct Case {
        const char* file;
        // A factory instead of a finished wizard gives each case a fresh object with default
        // values, so a value set for one case cannot leak into the next.
        std::function<std::unique_ptr<WizardScript>()> make;
    };
    const Case cases[] = {
        {"rectangle.nc", [] { return std::make_unique<WizardSquare>(true); }},
        {"rectangle_hole.nc",
         [] {
             auto w = std::make_unique<WizardSquare>(true);
             w->FindProperty("PartOrHole")->value = 1;
             return w;
         }},
        {"disk.nc", [] { return std::make_unique<WizardDisk>(false); }},
        {"flange.nc", [] { return std::make_unique<WizardFlange>(); }},
        {"bracket.nc", [] { return std::make_unique<WizardBracket>(); }},
        {"slots.nc", [] { return std::make_unique<WizardSlots>(); }},
        {"rectangle_leads.nc",
         [] {
             auto w = std::make_unique<WizardSquare>(true);
             w->FindProperty("LeadInType")->value = 3;
             w->FindProperty("LeadOutType")->value = 1;
             return w;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto wizard = c.make();
        // Build turns the property values into contours, so it comes after the factory has set
        // them and before the program is generated.
        wizard->Build();
        OrdinaryLoad load;
        const WizardProgramResult result = GenerateWizardProgram(*wizard, load.Loader());
        // The error text is printed on failure. An ASSERT also leaves the whole test, so the cases
        // after a failing one are not run.
        ASSERT_EQ(result.code, ecNoError) << result.message;
        EXPECT_TRUE(result.loaded);
        EXPECT_EQ(result.path, folder + "/wizard.nc");
        // The text is read back from the saved file, so the comparison covers what reached the
        // disk and not just what was composed in memory.
        golden::ExpectMatches(fs::path(ZU_TEST_DATA_DIR) / "wizards" / c.file, Read(result.path));
    }
}

TEST_F(WizardProgramTest, EveryDefaultProgramLoadsWithItsParts) {
    // Holes inside each wizard's part, in list order.
    constexpr int kHoles[] = {7, 5, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // Ties the table to the number of wizards: adding one stops the build until its hole count is
    // entered at the matching place.
    static_assert(std::size(kHoles) == kWizardCount);
    // The list is const but its wizards are not, and Build works on them in place. The counts
    // above hold for default values, so nothing run earlier may have changed a property through
    // this instance.
    const WizardList& list = WizardList::Instance();
    ASSERT_EQ(list.size(), kWizardCount);
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        WizardScript& wizard = list[i];
        wizard.Build();
        // An empty problem text means the values were accepted. Checking it first separates a
        // refused default from a failure to save or load.
        ASSERT_EQ(wizard.Problem(), "");
        OrdinaryLoad load;
        const WizardProgramResult result = GenerateWizardProgram(wizard, load.Loader());
        ASSERT_EQ(result.code, ecNoError) << result.message;
        // On failure the first loader message's code is printed, or 0 when there is none, which
        // avoids indexing an empty list.
        ASSERT_TRUE(result.loaded) << (load.messages.empty() ? 0 : load.messages[0].code);
        EXPECT_EQ(load.calls, 1);
        // One closed part per contour, the holes filed under their part.
        const auto parts = load.program.processed.AllNodes();
        // AllNodes has to deliver holes as well as outer parts for this to match: the first
        // wizard, for instance, has 7 holes, and each is a contour of its own.
        EXPECT_EQ(parts.size(), wizard.ContourCount());
        int holes = 0;
        for (const PartTreeNode* part : parts) {
            EXPECT_TRUE(part->closed);
            holes += part->type == PartHole ? 1 : 0;
        }
        EXPECT_EQ(holes, kHoles[i]);
    }
}

TEST_F(WizardProgramTest, ValuesThatMakeNoSoundPartGiveAMessageAndNoProgram) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<WizardScript>()> make;
        std::vector<std::pair<const char*, float>> values;
        // It can differ from the property that was changed: setting NumberBolts to 12 makes the
        // bolts overlap, and the message names BoltDiameter.
        const char* named;   // the property the message names
        const char* reason;  // translation key of the reason
        // Text after the translated reason: the allowed range for wizErrRange, such as " (1 ..
        // 32)" for the bolts, and empty for the other reasons.
        const char* suffix;
    };
    using Values = std::vector<std::pair<const char*, float>>;
    const auto square = [] { return std::make_unique<WizardSquare>(true); };
    const auto ring = [] { return std::make_unique<WizardDisk>(true); };
    const auto flange = [] { return std::make_unique<WizardFlange>(); };
    const auto plate = [] { return std::make_unique<WizardSquareFlange>(); };
    const auto slots = [] { return std::make_unique<WizardSlots>(); };
    // Values not listed keep their defaults, so each case breaks one rule by itself. In the last
    // one the lead-in type is left alone too, which shows that the distance is held to 0 .. 100
    // without a lead being chosen.
    const Case cases[] = {
        {"negative width", square, Values{{"Width", -5}}, "Width", "wizErrRange", " (1 .. 10000)"},
        {"negative trapezoid", [] { return std::make_unique<WizardTrapezoid>(); }, Values{{"Height", -10}},
         "Height", "wizErrPositive", ""},
        {"zero bolts", flange, Values{{"NumberBolts", 0}}, "NumberBolts", "wizErrRange", " (1 .. 32)"},
        {"ring hole too large", ring, Values{{"InnerDiameter", 120}}, "InnerDiameter", "wizErrHoleSize", ""},
        {"negative ring hole", ring, Values{{"InnerDiameter", -3}}, "InnerDiameter", "wizErrNegative", ""},
        {"bolts past the rim", flange, Values{{"BoltCircleDiameter", 95}}, "BoltCircleDiameter", "wizErrHoleEdge",
         ""},
        {"bolts into the centre hole", flange, Values{{"BoltCircleDiameter", 40}}, "BoltCircleDiameter",
         "wizErrHoleEdge", ""},
        {"bolts overlapping", flange, Values{{"NumberBolts", 12}}, "BoltDiameter", "wizErrHolesOverlap", ""},
        {"plate hole too large", plate, Values{{"InnerDiameter", 150}}, "InnerDiameter", "wizErrHoleSize", ""},
        {"plate bolts past the edge", plate, Values{{"BoltDiameter", 50}}, "BoltDiameter", "wizErrHoleEdge", ""},
        {"plate bolts in the rounded corner", plate, Values{{"HDist", 80}, {"VDist", 80}, {"BoltDiameter", 10},
                                                            {"Radius", 40}},
         "BoltDiameter", "wizErrHoleEdge", ""},
        {"plate bolts into the centre hole", plate, Values{{"InnerDiameter", 80}}, "InnerDiameter",
         "wizErrHolesOverlap", ""},
        {"plate corners too round", plate, Values{{"Radius", 60}}, "Radius", "wizErrRadius", ""},
        {"bracket hole too large", [] { return std::make_unique<WizardBracket>(); }, Values{{"Id", 70}}, "Id",
         "wizErrHoleSize", ""},
        {"bracket hole through the bottom", [] { return std::make_unique<WizardBracket>(); }, Values{{"HHole", 10}},
         "HHole", "wizErrHoleEdge", ""},
        {"short slot", slots, Values{{"Height", 8}}, "Height", "wizErrSlotLength", ""},
        {"slots overlapping", slots, Values{{"SpaceX", 5}}, "SpaceX", "wizErrSlotsOverlap", ""},
        {"cross narrower than its bars", [] { return std::make_unique<WizardCross>(true); }, Values{{"Width", 20}},
         "Width", "wizErrBarWidth", ""},
        {"L-bracket without bars", [] { return std::make_unique<WizardLBracket>(); }, Values{{"BarWidth", 0}},
         "BarWidth", "wizErrPositive", ""},
        {"triangle corners too round", [] { return std::make_unique<WizardTriangle>(true); },
         Values{{"Radius", 60}}, "Radius", "wizErrRadius", ""},
        {"lead distance out of range", square, Values{{"LeadInDistance", 150}}, "LeadInDistance", "wizErrRange",
         " (0 .. 100)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto wizard = c.make();
        for (const auto& [name, value] : c.values) wizard->FindProperty(name)->value = value;
        // Put together from the wizard's own label and the translation, so the check does not
        // depend on the language. The first case expects the label of Width, ": ", the range
        // reason and " (1 .. 10000)".
        const std::string expected =
            wizard->FindProperty(c.named)->label + ": " + Translate(c.reason) + c.suffix;
        wizard->Build();
        EXPECT_EQ(wizard->Problem(), expected);
        // A refused value leaves no contours at all, so a preview cannot show a shape that belongs
        // to other values.
        EXPECT_EQ(wizard->ContourCount(), 0u);
        OrdinaryLoad load;
        const WizardProgramResult result = GenerateWizardProgram(*wizard, load.Loader());
        EXPECT_EQ(result.code, ecWizardGenerateError);
        EXPECT_EQ(result.message, expected);
        EXPECT_EQ(load.calls, 0);
        // The cases share one folder, so this also relies on the earlier ones having written
        // nothing.
        EXPECT_FALSE(fs::exists(folder + "/wizard.nc"));
    }
}

TEST_F(WizardProgramTest, LeadThatWouldPierceThePartGivesNoProgram) {
    // A perpendicular lead across a 10 mm slot: past the far wall, on it,
    // just short of it, and well inside.
    struct Case {
        float distance;
        bool refused;
    };
    // The last two values near the wall enclose the limit: 9.6 leaves 0.4 mm of the 10 mm and is
    // refused, 9.4 leaves 0.6 mm and passes. The required clearance therefore lies between the
    // two.
    const Case cases[] = {{12, true}, {10, true}, {9.6f, true}, {9.4f, false}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        WizardSlots slots;
        slots.FindProperty("LeadInType")->value = 1;
        slots.FindProperty("LeadInDistance")->value = c.distance;
        slots.Build();
        EXPECT_EQ(slots.ContourCount(), 25u);  // still drawn, so the preview shows it
        // The label is preceded by the translated name of the lead, which tells the operator
        // whether the lead-in or the lead-out is meant.
        const std::string expected = std::string(Translate("leadIn")) + " " +
                                     slots.FindProperty("LeadInDistance")->label + ": " + Translate("wizErrLead");
        EXPECT_EQ(slots.Problem(), c.refused ? expected : "");
        OrdinaryLoad load;
        EXPECT_EQ(GenerateWizardProgram(slots, load.Loader()).code, c.refused ? ecWizardGenerateError : ecNoError);
        // A refused lead must stop before the loader, although its contours exist; an accepted one
        // is loaded exactly once.
        EXPECT_EQ(load.calls, c.refused ? 0 : 1);
    }
    // The same lead outside a part is harmless, and so is the lead-out.
    WizardSquare square(true);
    square.FindProperty("LeadInType")->value = 1;
    // 100 is the upper end of the allowed range, so the longest lead that can be entered is tried
    // here.
    square.FindProperty("LeadInDistance")->value = 100;
    square.FindProperty("LeadOutType")->value = 3;
    square.FindProperty("LeadOutDistance")->value = 100;
    square.Build();
    EXPECT_EQ(square.Problem(), "");
    // A lead-out into the wall of a round hole is named as the lead-out.
    WizardDisk hole(false);
    hole.FindProperty("PartOrHole")->value = 1;
    hole.FindProperty("OuterDiameter")->value = 20;
    hole.FindProperty("LeadOutType")->value = 1;
    // As long as the hole is wide, 20 mm each, so the lead ends on the opposite wall, like the
    // refused 10 mm lead in the 10 mm slot.
    hole.FindProperty("LeadOutDistance")->value = 20;
    hole.Build();
    EXPECT_EQ(hole.Problem(), std::string(Translate("leadOut")) + " " +
                                  hole.FindProperty("LeadOutDistance")->label + ": " + Translate("wizErrLead"));
}

TEST_F(WizardProgramTest, MissingTemporaryFolderIsASaveErrorAndLoadsNothing) {
    // Undoes the folder made in SetUp. The square itself is valid, so the error can come only from
    // saving.
    fs::remove_all(folder);
    WizardSquare square(true);
    square.Build();
    OrdinaryLoad load;
    const WizardProgramResult result = GenerateWizardProgram(square, load.Loader());
    EXPECT_EQ(result.code, ecSaveFile);
    EXPECT_EQ(result.message, GetErrorCodeText(ecSaveFile));
    EXPECT_EQ(load.calls, 0);
    EXPECT_FALSE(fs::exists(folder));  // the program does not make the folder
}

TEST_F(WizardProgramTest, LinkPlantedAsTheProgramIsReplacedNotWrittenThrough) {
    const std::string victim = scratch + "/victim.txt";
    std::ofstream(victim) << "keep me\n";
    // The link sits at the very path the program is saved to. Opening that path for writing would
    // follow it and overwrite the victim.
    fs::create_symlink(victim, folder + "/wizard.nc");
    WizardSquare square(true);
    square.Build();
    OrdinaryLoad load;
    const WizardProgramResult result = GenerateWizardProgram(square, load.Loader());
    ASSERT_EQ(result.code, ecNoError);
    EXPECT_EQ(Read(victim), "keep me\n");
    EXPECT_FALSE(fs::is_symlink(result.path));
    // The default square is the first golden example, so its file serves again to show that the
    // replacement is complete.
    EXPECT_EQ(Read(result.path), Read(std::string(ZU_TEST_DATA_DIR) + "/wizards/rectangle.nc"));
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

TEST_F(WizardProgramTest, FailedSaveKeepsThePreviousProgramAndLoadsNothing) {
    WizardSquare square(true);
    square.Build();
    OrdinaryLoad load;
    ASSERT_EQ(GenerateWizardProgram(square, load.Loader()).code, ecNoError);
    const std::string before = Read(folder + "/wizard.nc");
    // A different width, built again, would give a different program, so an unchanged file
    // afterwards really shows that the old one was kept.
    square.FindProperty("Width")->value = 50;
    square.Build();
    {
        // The failure lasts as long as this object, hence the inner block: the checks after it run
        // with saving back to normal.
        platform::ScopedSaveFailure fullDisk(100);
        const WizardProgramResult result = GenerateWizardProgram(square, load.Loader());
        EXPECT_EQ(result.code, ecSaveFile);
    }
    // The one call comes from the first, successful generation; the failed save added none.
    EXPECT_EQ(load.calls, 1);
    EXPECT_EQ(Read(folder + "/wizard.nc"), before);
}

TEST_F(WizardProgramTest, LoadFailureIsTheLoadersToReport) {
    WizardSquare square(true);
    square.Build();
    // The save succeeds and the loader refuses, which leaves the code at ecNoError. A caller must
    // therefore look at loaded as well as code before treating the program as ready.
    const WizardProgramResult result = GenerateWizardProgram(square, [](const std::string&) { return false; });
    EXPECT_EQ(result.code, ecNoError);
    EXPECT_FALSE(result.loaded);
}
