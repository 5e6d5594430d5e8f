/*
 * Checks the GUI's built-in icons, splash picture and fonts, then the textures made from them at
 * start-up. The first tests need no window: icons are decoded from SVG text into bitmaps and
 * compared with a size table, and tints are read back from the pixels. The font tests run on an
 * ImGui harness that fills the atlas. Only the last test opens a GLFW window, because creating and
 * deleting textures needs a current GL context.
 */
#include "gui/GuiResources.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "ImGuiHarness.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"
#include "render/BitmapDecoding.h"
#include "render/Texture.h"
#include "support/CiSkip.h"

namespace {

// The bitmap size expected of one icon. Rows are looked up by their index, so their order in the
// table does not matter.
struct IconSize {
    int index;
    uint32_t width, height;
};
constexpr IconSize kIconSizes[] = {
    {GuiTexture::UpArrow, 54, 54},   {GuiTexture::DownArrow, 54, 54}, {GuiTexture::LeftArrow, 48, 48},
    {GuiTexture::RightArrow, 48, 48}, {GuiTexture::Config, 64, 64},   {GuiTexture::CutParam, 64, 64},
    {GuiTexture::Laser, 64, 64},     {GuiTexture::Torch, 64, 64},     {GuiTexture::LaserOn, 64, 64},
    {GuiTexture::TorchOn, 64, 64},   {GuiTexture::Warning, 64, 64},   {GuiTexture::ZUp, 42, 32},
    {GuiTexture::ZDown, 42, 32},     {GuiTexture::SwitchOff, 32, 24}, {GuiTexture::SwitchOn, 32, 24},
    {GuiTexture::PreviousArrow, 48, 48}, {GuiTexture::NextArrow, 48, 48}, {GuiTexture::Menu, 32, 32},
};
// A new icon without a row here stops the build. Only the count is compared, so a repeated index
// would still compile.
static_assert(std::size(kIconSizes) == GuiTexture::kIconCount);

TEST(GuiResources, IconsHaveTheirSizesAndRecolourableColours) {
    for (const IconSize& icon : kIconSizes) {
        SCOPED_TRACE(GuiIconName(icon.index));
        const std::string svg(GuiIconSvg(icon.index));
        // The SVG carries its own name as an id, which catches a drawing stored under the wrong
        // index.
        EXPECT_NE(svg.find(std::string("id=\"") + GuiIconName(icon.index) + "\""), std::string::npos);
        // Every colour is written with six digits, so recolouring can replace it.
        int colours = 0;
        for (size_t at = svg.find(":#"); at != std::string::npos; at = svg.find(":#", at + 2)) {
            size_t digits = 0;
            // The cast matters: isxdigit is undefined for a negative char. For ":#00ff00;" the
            // count stops at the semicolon with 6, while ":#fff;" gives 3 and fails.
            while (at + 2 + digits < svg.size() && std::isxdigit(static_cast<unsigned char>(svg[at + 2 + digits]))) {
                ++digits;
            }
            EXPECT_EQ(digits, 6u) << svg.substr(at, 10);
            ++colours;
        }
        // Without this, an SVG with no colours would pass the loop above unchecked.
        EXPECT_GT(colours, 0);
        const auto bitmap = BitmapFromSvg(svg, 0);
        ASSERT_TRUE(bitmap.has_value());
        EXPECT_EQ(bitmap->Width(), icon.width);
        EXPECT_EQ(bitmap->Height(), icon.height);
    }
}

// The most opaque pixel of an icon drawn with a tint.
struct Rgba {
    int r, g, b, a;
};
Rgba MostOpaque(int index, uint32_t tint) {
    const auto bitmap = BitmapFromSvg(GuiIconSvg(index), tint);
    // Alpha starts at -1 so that the first pixel is taken even when it is fully transparent.
    Rgba best{0, 0, 0, -1};
    const unsigned char* p = bitmap->Pixels();
    for (size_t i = 0; i + 3 < bitmap->ByteCount(); i += 4) {
        // Strictly greater, so among equally opaque pixels the first one wins.
        if (p[i + 3] > best.a) {
            best = {p[i], p[i + 1], p[i + 2], p[i + 3]};
        }
    }
    return best;
}

TEST(GuiResources, TintedIconsFollowTheTheme) {
    gui_test::ImGuiHarness harness;
    SetupAppStyle(nullptr);
    EXPECT_EQ(GuiIconTint(GuiTexture::Warning), 0u);  // keeps its yellow
    const Rgba warning = MostOpaque(GuiTexture::Warning, 0);
    EXPECT_EQ(warning.r, 255);
    EXPECT_EQ(warning.g, 255);
    const Rgba on = MostOpaque(GuiTexture::SwitchOn, GuiIconTint(GuiTexture::SwitchOn));
    EXPECT_EQ(on.r, 0);
    EXPECT_EQ(on.g, 255);  // the theme's green
    const Rgba off = MostOpaque(GuiTexture::SwitchOff, GuiIconTint(GuiTexture::SwitchOff));
    EXPECT_EQ(off.r, 128);
    EXPECT_EQ(off.g, 128);
}

TEST(GuiResources, SplashIsA24BitPicture) {
    const std::string_view bmp = GuiSplashBmp();
    // The two BMP headers take 14 + 40 = 54 bytes, so a larger size means pixel data follows; it
    // also covers the reads below.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // The low byte of a little-endian 16-bit field, 14 bytes into the second header: 14 + 14 = 28.
    EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 24);  // bits per pixel
    const auto picture = BitmapFromImage(bmp);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->Width(), 512u);
    EXPECT_EQ(picture->Height(), 384u);
}

TEST(GuiResources, FontsFillTheAtlasInTableOrder) {
    gui_test::ImGuiHarness harness(ImVec2(800, 600), gui_test::Fonts::Program);
    Gui gui;
    // Indexed by font number, so reordering the atlas means reordering this list.
    const float sizes[] = {16, 22, 26, 32, 40, 40, 35, 43, 22, 80};
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, GuiFont::kCount);
    for (int i = 0; i < GuiFont::kCount; ++i) {
        EXPECT_FLOAT_EQ(gui.GetFont(i)->FontSize, sizes[i]) << i;
    }
    EXPECT_EQ(gui.FontMono22(), gui.GetFont(8));  // the shortcuts skip the two logo fonts
    EXPECT_EQ(gui.FontSans80(), gui.GetFont(9));
    EXPECT_EQ(gui.GetFont(12), ImGui::GetFont());  // outside the atlas: the current font
}

TEST(GuiResources, GuiWithoutTexturesNeedsNoGl) {
    Gui gui;
    EXPECT_EQ(gui.GetTexture(GuiTexture::Picture), nullptr);
    EXPECT_EQ(gui.GetTextureSize(-1), (std::pair<float, float>(0, 0)));
}

// Start-up with a GL context: nineteen textures in table order, deleted with the Gui.
TEST(GuiResources, StartUpMakesNineteenTextures) {
    if (glfwInit() != GLFW_TRUE) {
        ZU_SKIP_OR_FAIL_UNDER_CI("no display for a GL context");
    }
    // The window stays hidden; it exists only to provide the context.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "resources", nullptr, nullptr);
    if (window == nullptr) {
        ZU_SKIP_OR_FAIL_UNDER_CI("no GL window");
    }
    glfwMakeContextCurrent(window);
    EXPECT_TRUE(SetGuiWindowIcon(window));
    // Plain ids, copied out because the texture objects are gone when they are checked again.
    std::vector<unsigned> names;
    {
        gui_test::ImGuiHarness harness;
        Gui gui;
        LoadGuiResources(gui);
        ASSERT_EQ(gui.TextureCount(), static_cast<size_t>(GuiTexture::kCount));
        for (int i = 0; i < GuiTexture::kCount; ++i) {
            ASSERT_NE(gui.GetTexture(i), nullptr) << i;
            names.push_back(gui.GetTexture(i)->Id());
        }
        EXPECT_EQ(gui.GetTextureSize(GuiTexture::ZUp), (std::pair<float, float>(42, 32)));
        EXPECT_EQ(gui.GetTextureSize(GuiTexture::Picture), (std::pair<float, float>(512, 384)));
        EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, GuiFont::kCount);
        // Shows that the name is live here, so the GL_FALSE expected below really means deletion.
        EXPECT_EQ(glIsTexture(names.back()), GL_TRUE);
    }
    // The Gui has left its scope but the context is still current, so GL can still be asked about
    // the names.
    for (unsigned name : names) {
        EXPECT_EQ(glIsTexture(name), GL_FALSE) << name;
    }
    glfwDestroyWindow(window);
}

}  // namespace
