/*
 * Checks how SVG text and encoded image bytes become bitmaps, by decoding small pictures and
 * comparing single pixels or whole buffers. SVG colours are changed in the text before drawing, so
 * the digit replacement is tested on plain strings first and then through the drawn result. The
 * two routes differ in row order: a drawn SVG has its bottom row first, a decoded image its top
 * row. Input that cannot be decoded gives an empty optional, while a picture that comes out zero
 * pixels wide throws.
 */
#include "render/BitmapDecoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "EncodedImages.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The format's value doubles as the number of bytes per pixel, so a comparison with the result
// checks the channel count as well as the colours.
Bytes PixelOf(const Bitmap& b, uint32_t column, uint32_t row) {
  const unsigned char* p = b.PixelAt(column, row);
  return Bytes(p, p + b.GetFormat());
}

// 64 x 64 px: red over the top half, blue over the bottom half.
constexpr char kTwoBands[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' viewBox='0 0 64 64'>"
    "<rect x='0' y='0' width='64' height='32' style='fill:#ff0000'/>"
    "<rect x='0' y='32' width='64' height='32' style='fill:#0000ff;stroke:#0000ff'/>"
    "</svg>";

TEST(SvgRecolour, OnlySixHexDigitsAfterTheKeyAreReplaced) {
  struct RecolourCase {
    const char* name;
    std::string text, expected;
  };
  const RecolourCase cases[] = {
      {"every occurrence", "fill:#123456;a;fill:#ABCdef", "fill:#ff8000;a;fill:#ff8000"},
      {"short colour left alone", "fill:#abc;stroke:#000", "fill:#abc;stroke:#000"},
      {"colour name left alone", "fill:#none;fill:#00ff00", "fill:#none;fill:#ff8000"},
      {"digits cut off by the end of the text", "fill:#12345", "fill:#12345"},
      {"key at the very end", "x fill:#", "x fill:#"},
      {"seven digits: the first six", "fill:#1234567", "fill:#ff80007"},
      {"no key", "<svg/>", "<svg/>"},
  };
  for (const RecolourCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    // The text is edited in place, hence the copy. In "fill:#abc;stroke:#000" the digits stop at
    // the semicolon after three, so nothing is replaced.
    ReplaceColourDigits(text, "fill:#", "ff8000");
    if (c.text.find("stroke") != std::string::npos) {
      ReplaceColourDigits(text, "stroke:#", "ff8000");
    }
    EXPECT_EQ(text, c.expected);
  }
}

TEST(SvgRecolour, PackedColourGivesRedGreenBlueDigits) {
  // Red in the low byte: red 255, green 128, blue 0, alpha 255.
  EXPECT_EQ(ColourDigits(0xff0080ffu), "ff8000");
  // Read from the low byte up: 0x12 is red, 0x34 green, 0x56 blue. The top byte, alpha, adds no
  // digits.
  EXPECT_EQ(ColourDigits(0x00563412u), "123456");
}

TEST(SvgBitmap, SizeAt96DpiAndRowsBottomFirst) {
  const std::optional<Bitmap> b = BitmapFromSvg(kTwoBands, 0);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->Width(), 64u);
  EXPECT_EQ(b->Height(), 64u);
  EXPECT_EQ(b->GetFormat(), Bitmap::Rgba);
  // The first row is the picture's bottom row (blue), the last its top (red).
  EXPECT_EQ(PixelOf(*b, 10, 0), (Bytes{0, 0, 255, 255}));
  EXPECT_EQ(PixelOf(*b, 10, 63), (Bytes{255, 0, 0, 255}));

  const std::optional<Bitmap> mm = BitmapFromSvg("<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='5mm'/>", 0);
  ASSERT_TRUE(mm.has_value());
  EXPECT_EQ(mm->Width(), 37u);  // 37.795 px truncated
  // 5 mm * 96 / 25.4 is 18.898 px, also truncated; rounding would give 19.
  EXPECT_EQ(mm->Height(), 18u);

  // Without a width and height the view box gives the size.
  const std::optional<Bitmap> boxed = BitmapFromSvg("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 42 32'/>", 0);
  ASSERT_TRUE(boxed.has_value());
  EXPECT_EQ(boxed->Width(), 42u);
  EXPECT_EQ(boxed->Height(), 32u);
}

TEST(SvgBitmap, RecolourReplacesFillAndStrokeColours) {
  const std::optional<Bitmap> b = BitmapFromSvg(kTwoBands, 0xff00ff00u);  // green
  ASSERT_TRUE(b.has_value());
  // This row spans y 63 to 64, and the lower band's stroke, one unit wide and centred on y = 64,
  // covers half of it. A stroke left blue would tint the pixel.
  EXPECT_EQ(PixelOf(*b, 10, 0), (Bytes{0, 255, 0, 255}));
  EXPECT_EQ(PixelOf(*b, 10, 63), (Bytes{0, 255, 0, 255}));
}

TEST(SvgBitmap, TranslucentPixelsHaveStraightAlpha) {
  const std::optional<Bitmap> b =
      BitmapFromSvg("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                    "<rect width='4' height='4' style='fill:#00ff00;fill-opacity:0.5'/></svg>",
                    0);
  ASSERT_TRUE(b.has_value());
  const Bytes p = PixelOf(*b, 1, 1);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 255);  // premultiplied it would read about 128
  // Half of 255 is 127.5, so either neighbouring value is accepted.
  EXPECT_NEAR(p[3], 128, 1);
  // With nothing drawn alpha is 0, and straight colour cannot be had by dividing by it; the pixel
  // has to come out as all zeros.
  EXPECT_EQ(PixelOf(*BitmapFromSvg("<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/>", 0), 0, 0),
            (Bytes{0, 0, 0, 0}));
}

TEST(SvgBitmap, TextThatIsNoPictureGivesNothingAndAZeroSizeThrows) {
  EXPECT_FALSE(BitmapFromSvg("not an svg", 0).has_value());
  EXPECT_FALSE(BitmapFromSvg("", 0).has_value());
  // The text is a valid picture, but its width of 0.5 px truncates to 0, so this fails with the
  // bitmap's own error and not with an empty result.
  try {
    (void)BitmapFromSvg("<svg xmlns='http://www.w3.org/2000/svg' width='0.5' height='8'/>", 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Zero width bitmap");
  }
}

TEST(ImageBitmap, DecodesIntoThreeChannelsTopRowFirst) {
  // A 3 x 2 BMP (rows padded to 4 bytes in the file): red green blue over
  // white black grey.
  const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
  const std::optional<Bitmap> bmp = BitmapFromImage(encoded_images::Bmp(3, 2, 3, rgb));
  ASSERT_TRUE(bmp.has_value());
  EXPECT_EQ(bmp->GetFormat(), Bitmap::Rgb);
  // Each row is 9 bytes of pixels padded to 12 in the file. The buffer must hold just the 18 pixel
  // bytes, in the order they were given.
  EXPECT_EQ(Bytes(bmp->Pixels(), bmp->Pixels() + bmp->ByteCount()), Bytes(std::begin(rgb), std::end(rgb)));

  // Grey and grey-alpha files are expanded by the decoder, not read past
  // their end as if they had three channels.
  const unsigned char grey[] = {10, 20, 30, 40};
  const std::optional<Bitmap> g = BitmapFromImage(encoded_images::Png(2, 2, 1, grey));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->ByteCount(), 12u);
  EXPECT_EQ(PixelOf(*g, 1, 1), (Bytes{40, 40, 40}));
  const unsigned char greyAlpha[] = {50, 0, 60, 255};
  const std::optional<Bitmap> ga = BitmapFromImage(encoded_images::Png(2, 1, 2, greyAlpha));
  ASSERT_TRUE(ga.has_value());
  // The second pixel is the pair 60, 255: the grey is repeated three times and the alpha dropped.
  EXPECT_EQ(PixelOf(*ga, 1, 0), (Bytes{60, 60, 60}));
}

TEST(ImageBitmap, UndecodableBytesGiveNothing) {
  EXPECT_FALSE(BitmapFromImage("").has_value());
  EXPECT_FALSE(BitmapFromImage("BM not really a bitmap").has_value());
  const std::string png = encoded_images::Png(2, 2, 1, std::vector<unsigned char>(4, 7).data());
  // Half of a real PNG still starts with a valid signature, so the failure has to come from the
  // data that follows.
  EXPECT_FALSE(BitmapFromImage(png.substr(0, png.size() / 2)).has_value());
}

TEST(ImageBitmap, FromFileKeepsTheFilesChannelCount) {
  const std::string path = testing::TempDir() + "render_grey.png";
  const unsigned char grey[] = {1, 2, 3, 4, 5, 6};
  // The last argument is the row stride, 3 pixels of 1 byte. The test stops here if the file can't
  // be written, since the load below needs it.
  ASSERT_EQ(stbi_write_png(path.c_str(), 3, 2, 1, grey, 3), 1);
  const Bitmap b = Bitmap::FromFile(path);
  EXPECT_EQ(b.GetFormat(), Bitmap::Grey);
  EXPECT_EQ(b.Width(), 3u);
  // Index 1 * 3 + 2 = 5 holds the 6. With the rows flipped this pixel would read 3.
  EXPECT_EQ(PixelOf(b, 2, 1), Bytes{6});
  std::remove(path.c_str());
}

}  // namespace
