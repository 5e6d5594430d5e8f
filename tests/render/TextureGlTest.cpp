// Uploads bitmaps and icons into textures and reads them back. Runs under a
// display (xvfb-run in CI); without one the tests are skipped.
#include "render/Texture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "support/CiSkip.h"

#include <stdexcept>
#include <vector>

#include "EncodedImages.h"
#include "GlWindow.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr char kTwoBands[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='32'>"
    "<rect x='0' y='0' width='64' height='16' style='fill:#ff0000'/>"
    "<rect x='0' y='16' width='64' height='16' style='fill:#0000ff'/>"
    "</svg>";

class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!window.Open(64, 64)) {
      ZU_SKIP_OR_FAIL_UNDER_CI("no display for a GL context");
    }
  }
  // The texture's level 0 as packed bytes of the GL format.
  Bytes ReadBack(const Texture& t, GLenum format, size_t bytesPerPixel) {
    Bytes out(static_cast<size_t>(t.Width()) * static_cast<size_t>(t.Height()) * bytesPerPixel);
    glBindTexture(GL_TEXTURE_2D, t.Id());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  }
  GlWindow window;
};

TEST_F(TextureTest, OddRowLengthsUploadWithoutSkew) {
  // 3 RGB pixels a row is 9 bytes: with GL's default row alignment of 4 the
  // second row would be read from the wrong place.
  const unsigned char rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  const Bitmap bitmap(3, 2, Bitmap::Rgb, rgb);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);  // left behind by other code
  const Texture texture(bitmap, GL_NEAREST, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(texture.Width(), 3.0f);
  EXPECT_EQ(texture.Height(), 2.0f);
  EXPECT_EQ(ReadBack(texture, GL_RGB, 3), Bytes(std::begin(rgb), std::end(rgb)));
  GLint rowLength = 0;
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
  EXPECT_EQ(rowLength, 7);  // the caller's setting is put back
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureTest, EachFormatUploadsAsItsGlFormat) {
  struct FormatCase {
    Bitmap::Format format;
    GLenum gl;
  };
  const FormatCase cases[] = {{Bitmap::Grey, GL_LUMINANCE},
                              {Bitmap::GreyAlpha, GL_LUMINANCE_ALPHA},
                              {Bitmap::Rgb, GL_RGB},
                              {Bitmap::Rgba, GL_RGBA}};
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(GlFormatOfBitmapFormat(c.format), c.gl);
    const Bitmap b(2, 2, c.format, Bytes(16, 77).data());
    const Texture t(b, GL_LINEAR, GL_CLAMP_TO_EDGE);
    GLint internal = 0;
    glBindTexture(GL_TEXTURE_2D, t.Id());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_NE(internal, 0);
    EXPECT_EQ(ReadBack(t, GL_RGBA, 4)[0], 77);
  }
  EXPECT_THROW(GlFormatOfBitmapFormat(static_cast<Bitmap::Format>(5)), std::runtime_error);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureTest, DestroyingTheTextureDeletesItsName) {
  GLuint id = 0;
  {
    const Texture t(Bitmap(1, 1, Bitmap::Grey), GL_LINEAR, GL_CLAMP_TO_EDGE);
    id = t.Id();
    EXPECT_EQ(glIsTexture(id), GL_TRUE);
  }
  EXPECT_EQ(glIsTexture(id), GL_FALSE);
}

TEST_F(TextureTest, SvgIconIsStoredBottomRowFirstAndShowsUprightWithVUp) {
  const std::unique_ptr<Texture> icon = TextureFromSvg(kTwoBands, 0);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Width(), 64.0f);
  EXPECT_EQ(icon->Height(), 32.0f);
  const Bytes texels = ReadBack(*icon, GL_RGBA, 4);
  EXPECT_EQ(Bytes(texels.begin(), texels.begin() + 4), (Bytes{0, 0, 255, 255}));  // first row: bottom, blue
  EXPECT_EQ(Bytes(texels.end() - 4, texels.end()), (Bytes{255, 0, 0, 255}));      // last row: top, red

  // Drawn on a quad with v = 1 at the top, as the GUI draws icons, red is on top.
  glViewport(0, 0, 64, 64);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, icon->Id());
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glTexCoord2f(1, 0);
  glVertex2f(1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glFinish();
  unsigned char top[4] = {}, bottom[4] = {};
  glReadPixels(32, 56, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);  // window y counts up
  glReadPixels(32, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
  EXPECT_EQ(Bytes(top, top + 3), (Bytes{255, 0, 0}));
  EXPECT_EQ(Bytes(bottom, bottom + 3), (Bytes{0, 0, 255}));
}

TEST_F(TextureTest, ImageIsStoredBottomRowFirstLikeTheIcons) {
  const unsigned char rgb[] = {255, 0, 0, 0, 0, 255};  // red over blue
  const std::unique_ptr<Texture> picture = TextureFromImage(encoded_images::Bmp(1, 2, 3, rgb));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(ReadBack(*picture, GL_RGB, 3), (Bytes{0, 0, 255, 255, 0, 0}));
  EXPECT_EQ(TextureFromImage("garbage"), nullptr);
  EXPECT_EQ(TextureFromSvg("garbage", 0), nullptr);
}

}  // namespace
