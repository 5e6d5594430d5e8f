/*
 * Checks the bitmap's shape rules, pixel access, row flip, quarter turn and region copy on images
 * small enough to write out by hand. Most tests start from a numbered grey image, in which a value
 * tells where its pixel came from, and compare the whole buffer after the operation. Refused calls
 * are run through a helper that returns the error's text, which is empty when nothing was thrown.
 */
#include "render/Bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorText.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the whole buffer, so comparing two results also compares their sizes.
Bytes Contents(const Bitmap& b) { return Bytes(b.Pixels(), b.Pixels() + b.ByteCount()); }

// A grey bitmap whose pixel (c, r) holds 10 * r + c.
Bitmap Numbered(uint32_t width, uint32_t height) {
  Bitmap b(width, height, Bitmap::Grey);
  for (uint32_t r = 0; r < height; ++r) {
    for (uint32_t c = 0; c < width; ++c) {
      // The value has to stay within one byte, and columns below 10 keep it unique. The largest
      // image here, 4 x 3, ends at 23.
      b.PixelAt(c, r)[0] = static_cast<unsigned char>(10 * r + c);
    }
  }
  return b;
}

TEST(Bitmap, ResetRefusesEmptyOrUnknownShapesAndKeepsTheOldImage) {
  struct BadCase {
    uint32_t width, height;
    // Kept as a plain int so that the table can hold 0 and 5, which no format has; the cast is
    // made at the call.
    int format;
    const char* error;
  };
  const BadCase cases[] = {
      {0, 0, 4, "Zero width bitmap"},
      {3, 0, 4, "Zero height bitmap"},
      {3, 3, 0, "Invalid bitmap format"},
      {3, 3, 5, "Invalid bitmap format"},
  };
  // One bitmap serves all the cases, so each refusal has to leave it intact for the next.
  Bitmap b = Numbered(2, 2);
  const Bytes before = Contents(b);
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ErrorOf([&] { b.Reset(c.width, c.height, static_cast<Bitmap::Format>(c.format)); }), c.error);
    EXPECT_EQ(b.Width(), 2u);
    EXPECT_EQ(b.Height(), 2u);
    EXPECT_EQ(b.GetFormat(), Bitmap::Grey);
    EXPECT_EQ(Contents(b), before);
  }
}

TEST(Bitmap, ByteCountIsComputedWithoutWrappingAt32Bits) {
  // 65536 x 65536 x 4 is 2^34: a 32-bit product wraps to 0 and would leave a
  // buffer of no bytes for an image written in full.
  EXPECT_EQ(BitmapByteCount(65536, 65536, 4), uint64_t{1} << 34);
  EXPECT_EQ(BitmapByteCount(3, 5, 3), 45u);
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  // The product is just under 2^66, too large even for 64 bits, so it has to be refused and not
  // wrapped.
  if constexpr (sizeof(size_t) == 8) {
    EXPECT_EQ(ErrorOf([] { BitmapByteCount(kMax, kMax, 4); }), "Bitmap too large");
  }
  EXPECT_EQ(ErrorOf([] { Bitmap(kMax, kMax, Bitmap::Rgba); }), "Bitmap too large");
}

TEST(Bitmap, CopiesAndSelfAssignmentKeepThePixels) {
  const Bitmap original = Numbered(3, 2);
  Bitmap copy = original;
  EXPECT_EQ(Contents(copy), Contents(original));
  Bitmap& alias = copy;
  // Self-assignment through a reference: releasing the old buffer before copying would lose the
  // pixels.
  copy = alias;
  EXPECT_EQ(Contents(copy), Contents(original));
  // Reset from its own pixels reads them before replacing the buffer.
  copy.Reset(3, 2, Bitmap::Grey, copy.Pixels());
  EXPECT_EQ(Contents(copy), Contents(original));
}

TEST(Bitmap, PixelAccessIsBoundsChecked) {
  Bitmap b(4, 3, Bitmap::Rgb);
  const unsigned char value[3] = {1, 2, 3};
  b.StorePixel(3, 2, value);
  // Two rows of 4 pixels plus 3 columns, at 3 bytes each, is offset 33: rows are packed without
  // padding.
  EXPECT_EQ(b.PixelAt(3, 2) - b.Pixels(), (2 * 4 + 3) * 3);
  EXPECT_EQ(b.PixelAt(3, 2)[2], 3);
  // Valid columns are 0 to 3 and rows 0 to 2, so both calls use the first index past the end.
  EXPECT_EQ(ErrorOf([&] { b.PixelAt(4, 0); }), "Pixel coordinate out of bounds");
  EXPECT_EQ(ErrorOf([&] { b.StorePixel(0, 3, value); }), "Pixel coordinate out of bounds");
}

TEST(Bitmap, FlipRowsSwapsOuterRowsAndKeepsTheMiddleOne) {
  Bitmap one = Numbered(2, 1);
  one.FlipRows();
  EXPECT_EQ(Contents(one), (Bytes{0, 1}));
  Bitmap three = Numbered(2, 3);
  three.FlipRows();
  EXPECT_EQ(Contents(three), (Bytes{20, 21, 10, 11, 0, 1}));
}

TEST(Bitmap, QuarterTurnIsCounterClockwise) {
  // A B in one row becomes B above A.
  const unsigned char ab[] = {1, 2, 3, 4, 5, 6};
  Bitmap b(2, 1, Bitmap::Rgb, ab);
  b.RotateQuarterTurn();
  EXPECT_EQ(b.Width(), 1u);
  EXPECT_EQ(b.Height(), 2u);
  EXPECT_EQ(Contents(b), (Bytes{4, 5, 6, 1, 2, 3}));
  // 3 x 2: the right column becomes the top row.
  Bitmap n = Numbered(3, 2);
  n.RotateQuarterTurn();
  // The new pixel (c, r) comes from the old (width - 1 - r, c): the new (1, 0) is the old (2, 1),
  // which holds 12.
  EXPECT_EQ(Contents(n), (Bytes{2, 12, 1, 11, 0, 10}));
}

TEST(Bitmap, CopyRegionChecksTheRectangle) {
  struct RegionCase {
    const char* name;
    uint32_t sc, sr, dc, dr, w, h;
    const char* error;  // "" when the copy succeeds
  };
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  // Width and height both 0 from the origin stand for the whole source; one of them alone being 0
  // is an error. In the wrapping cases kMax + 2 would become 1 in 32 bits and seem to fit, so the
  // sum can't be trusted to a 32-bit check.
  const RegionCase cases[] = {
      {"whole source", 0, 0, 0, 0, 0, 0, ""},
      {"ends at the right edge", 2, 0, 0, 0, 2, 3, ""},
      {"zero width", 0, 0, 0, 0, 0, 5, "Can't copy zero height/width rectangle"},
      {"zero height away from the origin", 1, 0, 0, 0, 2, 0, "Can't copy zero height/width rectangle"},
      {"past the source", 3, 0, 0, 0, 2, 1, "Rectangle doesn't fit within source bitmap"},
      {"column wraps 32 bits", kMax, 0, 0, 0, 2, 1, "Rectangle doesn't fit within source bitmap"},
      {"past the destination", 0, 0, 5, 0, 2, 1, "Rectangle doesn't fit within destination bitmap"},
      {"destination wraps 32 bits", 0, 0, 0, kMax, 1, 2, "Rectangle doesn't fit within destination bitmap"},
  };
  const Bitmap source = Numbered(4, 3);
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap dest(6, 4, Bitmap::Grey);
    EXPECT_EQ(ErrorOf([&] { dest.CopyRegion(source, c.sc, c.sr, c.dc, c.dr, c.w, c.h); }), c.error);
  }
  // The fill of 99 shows which pixels the copy leaves alone.
  Bitmap dest(6, 4, Bitmap::Grey, Bytes(24, 99).data());
  dest.CopyRegion(source, 0, 0, 1, 1, 0, 0);
  EXPECT_EQ(dest.PixelAt(0, 0)[0], 99);
  EXPECT_EQ(dest.PixelAt(1, 1)[0], 0);
  // The 4 x 3 source placed at (1, 1) ends at (4, 3), where its last pixel, 23, lands. Column 5
  // stays untouched.
  EXPECT_EQ(dest.PixelAt(4, 3)[0], 23);
  EXPECT_EQ(dest.PixelAt(5, 3)[0], 99);
}

TEST(Bitmap, CopyWithinOneBitmapRefusesOverlappingRectangles) {
  Bitmap b = Numbered(4, 2);
  b.CopyRegion(b, 0, 0, 2, 0, 2, 2);  // left half onto the right half
  EXPECT_EQ(Contents(b), (Bytes{0, 1, 0, 1, 10, 11, 10, 11}));
  // Columns 0 to 1 and 1 to 2 share column 1, unlike the halves above, which only touch.
  EXPECT_EQ(ErrorOf([&] { b.CopyRegion(b, 0, 0, 1, 0, 2, 2); }),
            "Source and destination are the same bitmap, and rects overlap. Not allowed!");
}

TEST(Bitmap, CopyConvertsBetweenFormats) {
  // The sum is 181 and a third of it 60.33, stored as 60.
  const unsigned char rgb[] = {30, 60, 91};
  const unsigned char rgba[] = {30, 60, 91, 7};
  // Also used as a grey pixel, where only the first byte, 200, is read.
  const unsigned char ga[] = {200, 9};
  struct ConvertCase {
    const char* name;
    Bitmap::Format from;
    const unsigned char* pixel;
    Bitmap::Format to;
    Bytes expected;
  };
  const ConvertCase cases[] = {
      {"rgb to grey: truncated mean", Bitmap::Rgb, rgb, Bitmap::Grey, {60}},
      {"rgb to grey-alpha", Bitmap::Rgb, rgb, Bitmap::GreyAlpha, {60, 255}},
      {"rgb to rgba", Bitmap::Rgb, rgb, Bitmap::Rgba, {30, 60, 91, 255}},
      {"rgba to grey-alpha keeps alpha", Bitmap::Rgba, rgba, Bitmap::GreyAlpha, {60, 7}},
      {"rgba to rgb", Bitmap::Rgba, rgba, Bitmap::Rgb, {30, 60, 91}},
      {"grey-alpha to grey", Bitmap::GreyAlpha, ga, Bitmap::Grey, {200}},
      {"grey-alpha to rgba", Bitmap::GreyAlpha, ga, Bitmap::Rgba, {200, 200, 200, 9}},
      {"grey to rgb", Bitmap::Grey, ga, Bitmap::Rgb, {200, 200, 200}},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A 1 x 1 source reads as many bytes as its format has channels, so the short arrays are long
    // enough.
    const Bitmap from(1, 1, c.from, c.pixel);
    Bitmap to(1, 1, c.to);
    to.CopyRegion(from, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(Contents(to), c.expected);
  }
}

TEST(Bitmap, FromFileFailsWithTheDecodersReason) {
  const std::string error = ErrorOf([] { Bitmap::FromFile("/nonexistent/picture.png"); });
  // The wording belongs to the decoder, so the test only asks that there is some.
  EXPECT_FALSE(error.empty());
}

}  // namespace
