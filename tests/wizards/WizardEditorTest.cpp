/*
 * Checks the wizard editor and the wizard picker through the values they leave behind, without
 * opening a window. The editor tests build a wizard, attach a WizardPreview to it, enter a value,
 * then read the property, the contour and the picture's box. The picker tests change values in a
 * WizardList directly and look at what the picker shows, keeps or writes from that shared list.
 * Wizards are addressed by their index in the list, so a change in its order breaks the
 * expectations here.
 */
#include "wizards/WizardEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/FileText.h"
#include "support/Golden.h"
#include "support/ScratchTempFolder.h"
#include "wizards/WizardList.h"
#include "wizards/WizardPicker.h"
#include "wizards/WizardShapes.h"
#include "wizards/WizardTestSupport.h"

using wizard_test::CutPoints;

// Ids run on from 1000 without a gap, headers included: three shape rows take 1000 to 1002 and six
// lead rows 1003 to 1008.
TEST(WizardEditor, RowsTakeIdsAcrossTheShapeAndLeadRows) {
    WizardSquare square(false);  // a section header and two numbers
    const std::vector<WizardEditorRow> rows = WizardEditorRows(square);
    ASSERT_EQ(rows.size(), 9u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, 1000 + static_cast<int>(i));
    EXPECT_TRUE(rows[0].property->IsSeparator());
    EXPECT_EQ(rows[1].property->name, "Width");
    EXPECT_TRUE(rows[3].property->IsSeparator());  // the lead-in header
    EXPECT_EQ(rows[8].property->name, "LeadOutDistance");
}

TEST(WizardEditor, EnteredNumberIsHeldInItsRangeAndRebuildsThePicture) {
    WizardSquare square(true);
    WizardPreview preview(&square);
    preview.Rebuild(true);
    // Cleared after the first build, so that a set flag can only come from EnterNumber.
    preview.dirty = false;
    WizardProperty& width = *square.FindProperty("Width");
    struct Case {
        float typed;
        float taken;
    };
    // The width's range is 1 to 10000. NaN fails every ordered comparison, so it gets a case of
    // its own. It follows -5, which already left the width at 1: the picture must be marked dirty
    // even when the value taken equals the old one.
    const Case cases[] = {{0, 1}, {250, 250}, {20000, 10000}, {-5, 1}, {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EnterNumber(preview, width, c.typed);
        EXPECT_EQ(width.value, c.taken);
        EXPECT_TRUE(preview.dirty);
        preview.dirty = false;
        // The contours and the picture's box follow at once.
        EXPECT_EQ(CutPoints(square.Contour(0))[2], wizard_test::Num(c.taken) + ",0");
        EXPECT_EQ(preview.boxMax.x, c.taken);
    }
}

// The numbers of things (bolt holes, rows and columns of slots) are whole:
// a typed fraction is taken as the nearest whole number, and every other
// number keeps its fraction.
TEST(WizardEditor, CountsAreEnteredAsWholeNumbers) {
    WizardFlange flange;
    WizardSlots slots;
    struct Case {
        WizardScript* wizard;
        const char* name;
        float typed;
        float taken;
        bool count;
    };
    const Case cases[] = {
        {&flange, "NumberBolts", 6.4f, 6, true}, {&flange, "NumberBolts", 5.5f, 6, true},
        {&slots, "NumberX", 2.7f, 3, true},      {&slots, "NumberY", 1.2f, 1, true},
        {&slots, "Width", 20.5f, 20.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardPreview preview(c.wizard);
        preview.Rebuild(true);
        WizardProperty& property = *c.wizard->FindProperty(c.name);
        EXPECT_EQ(property.count, c.count);
        EnterNumber(preview, property, c.typed);
        EXPECT_EQ(property.value, c.taken);
    }
}

// The stored value counts from 0, so 2 is the third option. The test makes no further Rebuild
// call: the contour's first move must already follow the choice.
TEST(WizardEditor, PickedOptionIsItsIndex) {
    WizardSquare square(true);
    WizardPreview preview(&square);
    preview.Rebuild(true);
    EnterChoice(preview, *square.FindProperty("LeadInType"), 2);
    EXPECT_EQ(square.FindProperty("LeadInType")->value, 2);
    EXPECT_EQ(wizard_test::NodeText(*square.Contour(0).front()), "rapid 0,-10");  // a tangent lead now
}

namespace {

// The fixture sets ZU_TEMP_DIR before each test body runs, so the list and picker are created with
// the scratch folder in place.
class WizardPickerTest : public ScratchTempFolderTest {};

}  // namespace

TEST_F(WizardPickerTest, ThumbnailsAreMadeOnceFromTheValuesAtTheTime) {
    WizardList list;
    WizardPicker picker(list);
    EXPECT_FALSE(picker.ThumbnailsMade());
    const std::vector<WizardImage>& thumbnails = picker.Thumbnails();
    ASSERT_EQ(thumbnails.size(), kWizardCount);
    EXPECT_TRUE(picker.ThumbnailsMade());
    for (const WizardImage& t : thumbnails) {
        EXPECT_EQ(t.width, 90);
        EXPECT_EQ(t.height, 90);
    }
    // The flange's centre shows its hole, the rectangle's centre its part,
    // the slot grid (holes) the part's colour around black slots.
    EXPECT_EQ(thumbnails[0].Rgba(45, 45), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(thumbnails[7].Rgba(45, 45), (std::array<uint8_t, 4>{70, 130, 180, 255}));
    EXPECT_EQ(thumbnails[4].Rgba(1, 1), (std::array<uint8_t, 4>{70, 130, 180, 255}));

    list[7].FindProperty("Width")->value = 10;
    // A copy of the pixels, because thumbnails refers to the picker's own images and would change
    // along with them.
    const auto before = thumbnails[7].bgra;
    EXPECT_EQ(&picker.Thumbnails(), &thumbnails);
    EXPECT_EQ(picker.Thumbnails()[7].bgra, before);
}

TEST_F(WizardPickerTest, SelectionAndValuesSurviveUntilChanged) {
    WizardList list;
    WizardPicker picker(list);
    EXPECT_EQ(picker.Selected(), 0u);
    EXPECT_EQ(picker.Editor().Wizard(), &list[0]);

    picker.Select(7);
    // Written past the editor, so the preview learns of it only through Refresh.
    list[7].FindProperty("Width")->value = 40;
    picker.Refresh();
    EXPECT_EQ(picker.Editor().Wizard(), &list[7]);
    EXPECT_EQ(picker.Editor().boxMax.x, 40);
    EXPECT_TRUE(picker.Editor().dirty);

    picker.Select(kWizardCount);  // past the list: ignored
    EXPECT_EQ(picker.Selected(), 7u);
    picker.Refresh();
    EXPECT_EQ(list[7].FindProperty("Width")->value, 40);
}

TEST_F(WizardPickerTest, AcceptWritesAndLoadsTheSelectedWizard) {
    // The fixture only names this folder; it has to exist before Accept writes into it.
    std::filesystem::create_directories(folder);
    WizardList list;
    WizardPicker picker(list);
    picker.Select(8);  // the disk
    list[8].FindProperty("OuterDiameter")->value = 40;  // entered, not yet rebuilt
    std::string loadedPath;
    const WizardProgramResult result = picker.Accept([&](const std::string& path) {
        loadedPath = path;
        return true;
    });
    ASSERT_EQ(result.code, ecNoError);
    EXPECT_EQ(loadedPath, folder + "/wizard.nc");
    const std::string text = ReadFileText(loadedPath);
    // Diameter 40 gives radius 20 about (20, 20). The point at 45 degrees on the lower left is 20
    // - 20 * 0.7071 = 5.858 in x and y, and the centre lies 14.142 from it along each axis.
    // Finding these numbers shows that Accept used the 40 without a Refresh before it.
    EXPECT_NE(text.find("G2 X 5.858 Y 5.858 I 14.142 J 14.142"), std::string::npos) << text;
}
