// Draws a decoded picture and an icon through every image widget of the Gui,
// renders the frame with the glue into a hidden window (xvfb-run in CI) and
// reads the pixels back: each must stand upright, red band over blue band.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ImGuiHarness.h"
#include "gui/Buttons.h"
#include "gui/Gui.h"
#include "gui/GuiGlue.h"
#include "render/EncodedImages.h"
#include "render/GlWindow.h"
#include "render/Texture.h"
#include "support/CiSkip.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 64;
constexpr int kSide = 16;

constexpr char kRedOverBlueSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
    "<rect x='0' y='0' width='16' height='8' style='fill:#ff0000'/>"
    "<rect x='0' y='8' width='16' height='8' style='fill:#0000ff'/>"
    "</svg>";

// A 16 x 16 BMP, its upper half red and its lower half blue.
std::string RedOverBlueBmp() {
    // Filled from the top row down, three bytes a pixel: rows 0 to 7 red, rows 8 to 15 blue, 16 x
    // 16 x 3 = 768 bytes in all.
    std::vector<unsigned char> rgb;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const bool top = y < kSide / 2;
            rgb.insert(rgb.end(), {static_cast<unsigned char>(top ? 255 : 0), 0,
                                   static_cast<unsigned char>(top ? 0 : 255)});
        }
    }
    return encoded_images::Bmp(kSide, kSide, 3, rgb.data());
}

struct Rgb {
    int r, g, b;
};

// The pixel at GUI coordinates (y runs down, GL's window y runs up).
Rgb PixelAt(float x, float y) {
    unsigned char p[4] = {};
    // With a height of 64, GUI row 0 is GL row 63 and GUI row 63 is GL row 0. The casts drop any
    // fraction of a pixel.
    glReadPixels(static_cast<int>(x), kHeight - 1 - static_cast<int>(y), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

TEST(ImageWidgets, PicturesAndIconsStandUprightInEveryImageWidget) {
    GlWindow window;
    if (!window.Open(kWidth, kHeight)) {
        ZU_SKIP_OR_FAIL_UNDER_CI("no display for a GL context");
    }
    gui_test::ImGuiHarness harness(ImVec2(kWidth, kHeight));
    ASSERT_TRUE(GuiGlueCreateFontTexture());
    {
        // The inner block ends the Gui's life before the font texture is deleted, and the window,
        // declared first, outlives them all, so its GL context is still there for the clean-up.
        Gui gui;
        // release() gives up the smart pointer's ownership and passes on a raw pointer. The order
        // matters: the picture must get index 0 and the icon index 1, as the loops below assume.
        gui.AddTexture(TextureFromImage(RedOverBlueBmp()).release());
        gui.AddTexture(TextureFromSvg(kRedOverBlueSvg, 0).release());
        ASSERT_NE(gui.GetTexture(0), nullptr);
        ASSERT_NE(gui.GetTexture(1), nullptr);

        struct Widget {
            const char* what;
            std::function<void(int texture)> draw;
        };
        bool toggled = false;
        bool held = false;
        const Widget widgets[] = {
            {"Image", [&](int t) { gui.Image(t); }},
            {"ImageButton", [&](int t) { gui.ImageButton(t, 0, 0); }},
            {"ImageToggle", [&](int t) { gui.ImageToggle("##toggle", t, &toggled, ImVec2(0, 0)); }},
            {"ImageHoldButton", [&](int t) { gui.ImageHoldButton(t, t, &held, true, 0, 0); }},
        };
        std::vector<gui_test::Rect> rects;
        harness.Frame([&] {
            rects.clear();
            for (int t = 0; t < 2; ++t) {
                for (const Widget& w : widgets) {
                    // Each widget is drawn once per texture in the same window, so labels such as
                    // "##toggle" would clash. The count of rectangles so far, 0 to 7, keeps the
                    // IDs apart.
                    ImGui::PushID(static_cast<int>(rects.size()));
                    w.draw(t);
                    ImGui::PopID();
                    rects.push_back(gui_test::LastItem());
                    // Keeps all eight widgets in one row, as the display is only 64 pixels high.
                    ImGui::SameLine();
                }
            }
        });
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The frame above only built draw lists; the GL drawing happens here. The lists are still
        // valid because no new frame has begun.
        GuiGlueRenderDrawLists(ImGui::GetDrawData());
        glFinish();

        // Walks the rectangles in the order they were recorded: texture outside, widget inside.
        size_t i = 0;
        for (int t = 0; t < 2; ++t) {
            for (const Widget& w : widgets) {
                SCOPED_TRACE(std::string(w.what) + (t == 0 ? " of a picture" : " of an icon"));
                const gui_test::Rect& r = rects[i++];
                // A widget may be wider than the picture because of its padding, but not narrower.
                ASSERT_GE(r.Width(), kSide);
                const float x = (r.min.x + r.max.x) / 2;
                const float middle = (r.min.y + r.max.y) / 2;
                // Each band is 8 pixels high, so 4 pixels from the middle is the centre of a band.
                // For a widget from y 8 to 24 the middle is 16 and the samples are at 12 and 20.
                // The loose colour limits below leave room for filtering and blending.
                const Rgb upper = PixelAt(x, middle - kSide / 4.0f);
                const Rgb lower = PixelAt(x, middle + kSide / 4.0f);
                EXPECT_GT(upper.r, 200);
                EXPECT_LT(upper.b, 60);
                EXPECT_LT(lower.r, 60);
                EXPECT_GT(lower.b, 200);
            }
        }
    }
    GuiGlueDeleteFontTexture();
}

}  // namespace
