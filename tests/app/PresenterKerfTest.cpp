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
    EXPECT_NE(text.find(std::string(Translate("kerfPlacesToCheck")) + " 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(Translate("part")) + "1 " + Translate("kerfPlaceAt") + " X 30.0 Y "),
              std::string::npos)
        << text;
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

// A program full of small holes gives many places: each has its line (the
// window scrolls), and no word of the message is English while the program
// speaks Portuguese.
TEST(KerfWarningsText, EveryPlaceHasItsLineInTheProgramsLanguage) {
    SetLanguage("pt");
    KerfWarning narrow;
    narrow.part = "Part3";
    narrow.position = Point(120.54f, 40.0f);
    KerfWarning failed;
    failed.kind = KerfWarningKind::OffsetFailed;
    failed.part = "Part7";
    failed.detail = "autointersecção";

    EXPECT_EQ(ZuCncPresenter::KerfWarningsText({}), "");
    EXPECT_EQ(ZuCncPresenter::KerfWarningsText({narrow, failed}),
              std::string("Kerf - lugares a verificar: 2\nPart3 em X 120.5 Y 40.0: ") +
                  KerfWarningText(KerfWarningKind::NarrowPlaceLeftOut) + "\nPart7 em X 0.0 Y 0.0: " +
                  KerfWarningText(KerfWarningKind::OffsetFailed) + " (autointersecção)");

    for (const int count : {1, 8, 9, 100}) {
        SCOPED_TRACE(count);
        std::vector<KerfWarning> warnings;
        for (int i = 0; i < count; ++i) {
            KerfWarning w = narrow;
            w.part = "Part" + std::to_string(i + 1);
            w.position = Point(static_cast<float>(i), 5.0f);
            warnings.push_back(w);
        }
        const std::string text = ZuCncPresenter::KerfWarningsText(warnings);
        EXPECT_EQ(Lines(text), count + 1) << text;
        EXPECT_TRUE(text.starts_with("Kerf - lugares a verificar: " + std::to_string(count) + "\n")) << text;
        const std::string last = "\nPart" + std::to_string(count) + " em X " + std::to_string(count - 1) +
                                 ".0 Y 5.0: " + KerfWarningText(KerfWarningKind::NarrowPlaceLeftOut);
        EXPECT_TRUE(text.ends_with(last)) << text;
        for (const char* english : {" at ", "place", "check", "more"})
            EXPECT_EQ(text.find(english), std::string::npos) << english << " in " << text;
    }
}

}  // namespace
}  // namespace presenter_test
