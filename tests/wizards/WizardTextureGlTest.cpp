// Pictures uploaded into textures are read back from GL: the colours and
// their places must survive the upload (channel order, alpha, row order).

#include "wizards/WizardTexture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "support/CiSkip.h"

#include <array>
#include <vector>

#include "render/GlWindow.h"
#include "wizards/WizardShapes.h"

namespace {

class WizardTextureGlTest : public testing::Test {
protected:
    void SetUp() override {
        if (!window.Open(64, 64)) ZU_SKIP_OR_FAIL_UNDER_CI("no display");
    }
    // The texture's pixels, RGBA, row 0 first.
    static std::vector<uint8_t> ReadBack(unsigned int id, int width, int height) {
        std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels;
    }
    static std::array<uint8_t, 4> At(const std::vector<uint8_t>& pixels, int width, int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    GlWindow window;
};

constexpr std::array<uint8_t, 4> kSteelBlue{70, 130, 180, 255};
constexpr std::array<uint8_t, 4> kBlack{0, 0, 0, 255};

}  // namespace

TEST_F(WizardTextureGlTest, ThumbnailKeepsItsColoursAndRowOrder) {
    // The bracket's rounded top is at the top of the picture: row 0 must be
    // the image's top row for the GUI to show it upright.
    WizardBracket bracket;
    WizardPreview preview(&bracket);
    preview.Rebuild(false);
    WizardPreviewTexture texture;
    EXPECT_EQ(texture.Id(), 0u);
    texture.Render(preview, 90, 90, false);
    ASSERT_NE(texture.Id(), 0u);
    const std::vector<uint8_t> pixels = ReadBack(texture.Id(), 90, 90);
    const auto image = preview.RenderImage(90, 90, false);
    ASSERT_TRUE(image);
    for (const auto& [x, y] : {std::pair{45, 88}, std::pair{45, 2}, std::pair{10, 80}, std::pair{5, 10}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(At(pixels, 90, x, y), image->Rgba(x, y));
    }
    // Bottom corners are part, top corners background: upright.
    EXPECT_EQ(At(pixels, 90, 20, 80), kSteelBlue);
    EXPECT_EQ(At(pixels, 90, 3, 3), kBlack);
}

TEST_F(WizardTextureGlTest, RenderWithoutAPictureKeepsTheTexture) {
    WizardSquare square(true);
    WizardPreview preview(&square);
    preview.Rebuild(false);
    WizardPreviewTexture texture;
    texture.Render(preview, 32, 32, false);
    const unsigned int id = texture.Id();
    ASSERT_NE(id, 0u);
    texture.Render(preview, 0, 32, false);  // a zero-size region: nothing drawn
    EXPECT_EQ(texture.Id(), id);
    EXPECT_EQ(At(ReadBack(id, 32, 32), 32, 16, 16), kSteelBlue);
}

TEST_F(WizardTextureGlTest, SemiTransparentPixelsAreUploadedWithStraightAlpha) {
    WizardImage image;
    image.width = 1;
    image.height = 1;
    image.stride = 4;
    image.bgra = {0, 64, 0, 128};  // half-transparent green, premultiplied
    const auto texture = TextureFromWizardImage(image);
    EXPECT_EQ(At(ReadBack(texture->Id(), 1, 1), 1, 0, 0), (std::array<uint8_t, 4>{0, 128, 0, 128}));
}
