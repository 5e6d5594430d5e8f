// The places the kerf step leaves out of the cut path reach the operator as
// one message naming each part and position; before this they only went to
// the log and the plate was cut without them unannounced.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/PresenterFixture.h"
#include "core/Translation.h"
#include "parts/PartProfile.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;

const fs::path kKerfDrawings = fs::path(ZU_TEST_DATA_DIR) / "parts" / "kerf";

int Lines(const std::string& text) {
    int lines = 1;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

TEST_F(CommandTest, ASlotTooNarrowForTheKerfIsShownWithItsPartAndPosition) {
    params->Kerf.Set(1.5f);
    params->KerfEnable.Set(true);
    ASSERT_TRUE(LoadAndAwait((kKerfDrawings / "slot_in_part.nc").string()));
    ASSERT_EQ(view.errors.size(), 1u);
    const std::string& text = view.errors[0];
    EXPECT_EQ(Lines(text), 2) << text;
    EXPECT_NE(text.find("1 place to check"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(Translate("part")) + "1 at X 30.0 Y "), std::string::npos) << text;
    EXPECT_NE(text.find(KerfWarningText(KerfWarningKind::NarrowPlaceLeftOut)), std::string::npos) << text;
    EXPECT_EQ(presenter->GetLastErrorCode(), ecNoError);  // a warning, not a failure

    // The same kerf again rebuilds nothing and says nothing new; a kerf the
    // slot takes says nothing; the narrow kerf switched back on says it again.
    // The program is made again beside the window: frames until it is there.
    presenter->SetKerf(1.5f);
    ASSERT_TRUE(AwaitRebuild());
    EXPECT_EQ(view.errors.size(), 1u);
    presenter->SetKerf(0.5f);
    ASSERT_TRUE(AwaitRebuild());
    EXPECT_EQ(view.errors.size(), 1u);
    presenter->SetKerf(1.5f);
    ASSERT_TRUE(AwaitRebuild());
    EXPECT_EQ(view.errors.size(), 2u);
    presenter->SetKerfEnable(false);
    ASSERT_TRUE(AwaitRebuild());
    presenter->SetKerfEnable(true);
    ASSERT_TRUE(AwaitRebuild());
    EXPECT_EQ(view.errors.size(), 3u);
}

TEST_F(CommandTest, AProgramTheKerfFitsLoadsWithoutAWarning) {
    params->Kerf.Set(1.5f);
    params->KerfEnable.Set(true);
    ASSERT_TRUE(LoadAndAwait((kKerfDrawings / "thin_web.nc").string()));
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    EXPECT_FALSE(presenter->GetProcessedPartList()->cutPath.empty());
}

TEST(KerfWarningsText, ManyPlacesAreCountedAfterTheFirstFew) {
    const std::size_t cap = ZuCncPresenter::kKerfWarningsShown;
    KerfWarning narrow;
    narrow.part = "Part3";
    narrow.position = Point(120.54f, 40.0f);
    KerfWarning failed;
    failed.kind = KerfWarningKind::OffsetFailed;
    failed.part = "Part7";
    failed.detail = "offset crosses itself";

    EXPECT_EQ(ZuCncPresenter::KerfWarningsText({}), "");
    EXPECT_EQ(ZuCncPresenter::KerfWarningsText({narrow, failed}),
              std::string("Kerf: 2 places to check\nPart3 at X 120.5 Y 40.0: ") +
                  KerfWarningText(KerfWarningKind::NarrowPlaceLeftOut) + "\nPart7 at X 0.0 Y 0.0: " +
                  KerfWarningText(KerfWarningKind::OffsetFailed) + " (offset crosses itself)");

    struct CapCase { std::size_t warnings; int lines; const char* more; };
    const CapCase cases[] = {
        {cap, static_cast<int>(cap) + 1, nullptr},          // all fit: no count line
        {cap + 1, static_cast<int>(cap) + 1, "\nand 2 more"},  // the last line counts the rest
        {100, static_cast<int>(cap) + 1, "\nand 93 more"},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.warnings);
        const std::string text = ZuCncPresenter::KerfWarningsText(std::vector<KerfWarning>(c.warnings, narrow));
        EXPECT_EQ(Lines(text), c.lines) << text;
        if (c.more == nullptr)
            EXPECT_EQ(text.find("more"), std::string::npos) << text;
        else
            EXPECT_TRUE(text.ends_with(c.more)) << text;
    }
}

}  // namespace
}  // namespace presenter_test
