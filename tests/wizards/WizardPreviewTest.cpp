// The preview is judged by its pixels: colours at known places of the
// picture, worked out by hand from the fit rule (a margin of a tenth of the
// width, the box centred, Y up). With ZU_WIZARD_PNG set to a folder, each
// picture is also written there as a PNG to look at.

#include "wizards/WizardPreview.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "wizards/FontCaches.h"
#include "wizards/WizardList.h"
#include "wizards/WizardShapes.h"

namespace {

using Pixel = std::array<uint8_t, 4>;
constexpr Pixel kSteelBlue{70, 130, 180, 255};
constexpr Pixel kBlackPixel{0, 0, 0, 255};

void MaybeWritePng(const WizardImage& image, const std::string& name) {
    const char* folder = std::getenv("ZU_WIZARD_PNG");
    if (folder == nullptr) return;
    std::vector<uint8_t> copy = image.bgra;
    cairo_surface_t* s = cairo_image_surface_create_for_data(copy.data(), CAIRO_FORMAT_ARGB32, image.width,
                                                             image.height, image.stride);
    cairo_surface_write_to_png(s, (std::string(folder) + "/" + name + ".png").c_str());
    cairo_surface_destroy(s);
}

WizardImage Render(WizardScript& wizard, int width, int height, bool dimensions, const std::string& name) {
    WizardPreview preview(&wizard);
    preview.Rebuild(dimensions);
    std::optional<WizardImage> image = preview.RenderImage(width, height, dimensions);
    if (!image) {
        ADD_FAILURE() << "no image";
        return {};
    }
    MaybeWritePng(*image, name);
    return *image;
}

// Pixels in the rectangle whose colour passes the test.
template <class Test>
int Count(const WizardImage& image, int x0, int y0, int x1, int y1, Test test) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) n += test(image.Rgba(x, y)) ? 1 : 0;
    }
    return n;
}

bool Reddish(const Pixel& p) { return p[0] > 60 && p[1] < p[0] / 2 && p[2] < p[0] / 2; }
bool Blueish(const Pixel& p) { return p[2] > 60 && p[0] < p[2] / 2 && p[1] < p[2] / 2; }
bool Whitish(const Pixel& p) { return p[0] > 90 && p[1] > 90 && p[2] > 90; }

}  // namespace

TEST(WizardPreview, SquareThumbnailFillsItsSpanWithinTheMargin) {
    // 90 pixels: margin 8, so the 100 mm square spans 82 pixels, 4 to 86.
    WizardSquare square(true);
    const WizardImage image = Render(square, 90, 90, false, "square_part");
    EXPECT_EQ(image.Rgba(45, 45), kSteelBlue);
    EXPECT_EQ(image.Rgba(5, 5), kSteelBlue);
    EXPECT_EQ(image.Rgba(85, 85), kSteelBlue);
    EXPECT_EQ(image.Rgba(2, 45), kBlackPixel);
    EXPECT_EQ(image.Rgba(45, 87), kBlackPixel);
    EXPECT_EQ(image.Rgba(88, 2), kBlackPixel);
    // Leads of type 0 leave no visible line.
    EXPECT_EQ(Count(image, 0, 0, 89, 89, Reddish), 0);
}

TEST(WizardPreview, HoleIsBlackOnSteelBlueAndFilledWhole) {
    WizardSquare square(true);
    square.FindProperty("PartOrHole")->value = 1;
    const WizardImage image = Render(square, 90, 90, false, "square_hole");
    EXPECT_EQ(image.Rgba(45, 45), kBlackPixel);
    EXPECT_EQ(image.Rgba(80, 80), kBlackPixel);  // the corner before the entry point too
    EXPECT_EQ(image.Rgba(2, 45), kSteelBlue);
}

TEST(WizardPreview, RingShowsTheBackgroundThroughItsHole) {
    WizardDisk ring(true);
    const WizardImage image = Render(ring, 90, 90, false, "ring");
    EXPECT_EQ(image.Rgba(45, 45), kBlackPixel);  // inside the 30 mm hole
    EXPECT_EQ(image.Rgba(45, 20), kSteelBlue);   // on the ring
    EXPECT_EQ(image.Rgba(6, 6), kBlackPixel);    // outside the disk's corner
}

TEST(WizardPreview, LeadInIsRedAndLeadOutBlue) {
    // A 400-pixel picture: margin 40, 360 pixels for the 110 mm wide box
    // (the lead-in reaches 10 mm to the left), so a 0.3 mm line is a pixel.
    WizardSquare square(true);
    square.FindProperty("LeadInType")->value = 1;
    square.FindProperty("LeadOutType")->value = 1;
    const WizardImage image = Render(square, 400, 400, false, "square_leads");
    // s = 360 / 110; x = 200 + (x_mm - 45) s; y = 200 - (y_mm - 45) s.
    // Lead-in from (-10, 0) to (0, 0): pixels x 20..53, y 347.
    EXPECT_GT(Count(image, 22, 344, 50, 350, Reddish), 20);
    // Lead-out from (0, 0) down to (0, -10): x 53, y 347..380.
    EXPECT_GT(Count(image, 50, 350, 56, 378, Blueish), 20);
    EXPECT_EQ(Count(image, 100, 100, 300, 300, Reddish), 0);
}

TEST(WizardPreview, DimensionsAreWhiteLinesWithTicksAndLabels) {
    WizardSquare square(true);
    const WizardImage image = Render(square, 400, 400, true, "square_dimensions");
    // Box -4..100 on both axes: s = 360 / 104, model x -4 at pixel 20.
    // "H" runs up the left at x 20 from y 366 (0 mm) to y 20 (100 mm).
    EXPECT_GT(Count(image, 18, 250, 22, 300, Whitish), 40);
    // Its ticks at both ends reach 2.5 mm (9 pixels) to either side.
    EXPECT_GT(Count(image, 12, 364, 16, 368, Whitish), 2);
    // "W" runs along the bottom at y 380.
    EXPECT_GT(Count(image, 100, 378, 300, 382, Whitish), 150);
    // The label about the middle of "H" (-4, 50) at pixel (20, 193).
    EXPECT_GT(Count(image, 8, 170, 19, 215, Whitish), 3);
    // Without dimensions, nothing white.
    const WizardImage plain = Render(square, 400, 400, false, "square_plain");
    EXPECT_EQ(Count(plain, 0, 0, 399, 399, Whitish), 0);
}

TEST(WizardPreview, ZeroSizeIsGuarded) {
    WizardSquare square(true);
    WizardPreview preview(&square);
    // No display list yet: the plain background.
    const auto blank = preview.RenderImage(90, 90, false);
    ASSERT_TRUE(blank);
    EXPECT_EQ(Count(*blank, 0, 0, 89, 89, [](const Pixel& p) { return p == kBlackPixel; }), 90 * 90);
    preview.Rebuild(false);
    EXPECT_FALSE(preview.RenderImage(0, 90, false));
    EXPECT_FALSE(preview.RenderImage(90, -1, false));
    EXPECT_TRUE(preview.RenderImage(1, 1, false));

    // Values refused: no contour, nothing but the background, never the
    // picture of the values before.
    square.FindProperty("Width")->value = -1;
    preview.Rebuild(false);
    EXPECT_TRUE(preview.displayLists.empty());
    const auto refused = preview.RenderImage(90, 90, false);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Rgba(45, 45), kBlackPixel);
}

TEST(WizardPreview, BoxWithoutHeightIsScaledByItsWidth) {
    // A flat contour (a line out and back) with tangent leads along it: the
    // box has no height, so the scale comes from its 110 mm width alone and
    // the red lead-in shows along the middle row.
    struct Flat : WizardScript {
        void Build() override {
            WizardScript::Build();
            leadInType.value = 2;
            NewContour();
            LineTo(100, 0, 0);
            LineTo(0, 0, 0);
            FinishContour();
        }
    } flat;
    WizardPreview preview(&flat);
    preview.Rebuild(false);
    ASSERT_EQ(preview.boxMax.y - preview.boxMin.y, 0.0f);
    const auto image = preview.RenderImage(200, 200, false);
    ASSERT_TRUE(image);
    MaybeWritePng(*image, "flat");
    // s = 180 / 110; the lead from -10 to 0 mm spans pixels 10..26 of row 100.
    EXPECT_GT(Count(*image, 12, 98, 24, 101, Reddish), 5);
}

// Every wizard's picture with its dimensions, at the sizes the editor gives
// it, keeps its lines and labels whole inside: nothing white on the picture's
// border. A small part's labels beside a line near the edge were cut in half,
// and a dimension line whose start lay outside the box ran off the picture.
TEST(WizardPreview, DimensionsStayInsideThePicture) {
    WizardList list;
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{300, 300}, {470, 470}, {480, 520}, {700, 500}};
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(testing::Message() << "wizard " << i << ", " << size.width << " x " << size.height);
            const WizardImage image =
                Render(list[i], size.width, size.height, true, "edge_" + std::to_string(i) + "_" +
                                                                   std::to_string(size.width));
            const int right = size.width - 1;
            const int bottom = size.height - 1;
            EXPECT_EQ(Count(image, 0, 0, right, 0, Whitish) + Count(image, 0, bottom, right, bottom, Whitish) +
                          Count(image, 0, 0, 0, bottom, Whitish) + Count(image, right, 0, right, bottom, Whitish),
                      0);
        }
    }
}

// A large part's picture keeps its dimension lines, ticks and labels
// readable: drawn in millimetres alone they thinned to a tenth of a pixel and
// the labels to two pixels on a metre-wide square.
TEST(WizardPreview, LargePartKeepsReadableDimensions) {
    WizardSquare small(true);
    WizardSquare large(true);
    large.FindProperty("Width")->value = 1000;
    large.FindProperty("Height")->value = 1000;
    const WizardImage a = Render(small, 400, 400, true, "square_100_dimensions");
    const WizardImage b = Render(large, 400, 400, true, "square_1000_dimensions");
    const int whiteSmall = Count(a, 0, 0, 399, 399, Whitish);
    const int whiteLarge = Count(b, 0, 0, 399, 399, Whitish);
    ASSERT_GT(whiteSmall, 0);
    EXPECT_GT(whiteLarge, whiteSmall / 2);
    // The label of "H", left of its line about the middle of the height.
    EXPECT_GT(Count(b, 0, 150, 22, 250, Whitish), 20);
}
