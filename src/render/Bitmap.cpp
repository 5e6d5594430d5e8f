/*
 * Holds an image as one tightly packed, row-by-row byte buffer, with loading, flipping, turning
 * and region copies. The format's numeric value doubles as the bytes per pixel, and the size and
 * offset calculations rely on that. Construction and file loading both end in Reset, which
 * validates before it changes anything. Pixel access goes through Offset and its bounds check,
 * while the whole-image operations index the buffer directly. Bad arguments and failed loads are
 * reported as std::runtime_error.
 */
#include "render/Bitmap.h"

#include <stb_image.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

// Lets the unique_ptr in FromFile release the decoder's buffer with stb_image's own function, also
// when building the Bitmap throws.
struct StbiFree {
  void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// Converts one pixel between formats; grey from colour is the truncated mean.
void ConvertPixel(const unsigned char* from, Bitmap::Format fromFormat, unsigned char* to,
                  Bitmap::Format toFormat) {
  // Alpha starts opaque, so a source without an alpha channel gives 255 in a target that has one.
  unsigned char r, g, b, a = 255;
  switch (fromFormat) {
    case Bitmap::Grey:
      r = g = b = from[0];
      break;
    case Bitmap::GreyAlpha:
      r = g = b = from[0];
      a = from[1];
      break;
    case Bitmap::Rgb:
    case Bitmap::Rgba:
    default:
      r = from[0];
      g = from[1];
      b = from[2];
      if (fromFormat == Bitmap::Rgba) {
        a = from[3];
      }
      break;
  }
  const bool colour = fromFormat == Bitmap::Rgb || fromFormat == Bitmap::Rgba;
  // The sum is taken in double, so it cannot wrap at 255: 10, 20 and 31 add up to 61 and give 20.
  // A grey source passes through unchanged.
  const auto grey = colour ? static_cast<unsigned char>((static_cast<double>(r) + g + b) / 3.0) : r;
  switch (toFormat) {
    case Bitmap::Grey:
      to[0] = grey;
      break;
    case Bitmap::GreyAlpha:
      to[0] = grey;
      to[1] = a;
      break;
    case Bitmap::Rgb:
      to[0] = r;
      to[1] = g;
      to[2] = b;
      break;
    case Bitmap::Rgba:
    default:
      to[0] = r;
      to[1] = g;
      to[2] = b;
      to[3] = a;
      break;
  }
}

}  // namespace

// Each product is tested by division before it is formed, because a wrapped size_t would look like
// a small, valid size. The zero tests only avoid dividing by zero; a zero factor gives a count of
// 0.
size_t BitmapByteCount(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  size_t count = width;
  if (height != 0 && count > kMax / height) {
    throw std::runtime_error("Bitmap too large");
  }
  count *= height;
  if (bytesPerPixel != 0 && count > kMax / bytesPerPixel) {
    throw std::runtime_error("Bitmap too large");
  }
  count *= bytesPerPixel;
  // A vector cannot hold more than this, whatever the size type allows.
  if (count > std::vector<unsigned char>().max_size()) {
    throw std::runtime_error("Bitmap too large");
  }
  return count;
}

Bitmap::Bitmap(uint32_t width, uint32_t height, Format format, const unsigned char* pixels) {
  Reset(width, height, format, pixels);
}

Bitmap Bitmap::FromFile(const std::string& path) {
  int w = 0, h = 0, channels = 0;
  // The final 0 asks stb_image to keep the file's own channel count, so channels describes the
  // layout of the returned bytes and can serve as the format below.
  std::unique_ptr<unsigned char, StbiFree> data(stbi_load(path.c_str(), &w, &h, &channels, 0));
  if (!data) {
    const char* reason = stbi_failure_reason();
    throw std::runtime_error(reason != nullptr ? reason : "can't decode image");
  }
  return Bitmap(static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<Format>(channels), data.get());
}

// All checks and the allocation come before the first member changes, so a throw leaves the old
// image intact. With null newPixels the new image is all zero bytes; otherwise newPixels must
// supply the full byte count for the new size and format.
void Bitmap::Reset(uint32_t newWidth, uint32_t newHeight, Format newFormat, const unsigned char* newPixels) {
  if (newWidth == 0) {
    throw std::runtime_error("Zero width bitmap");
  }
  if (newHeight == 0) {
    throw std::runtime_error("Zero height bitmap");
  }
  if (newFormat < Grey || newFormat > Rgba) {
    throw std::runtime_error("Invalid bitmap format");
  }
  const size_t count = BitmapByteCount(newWidth, newHeight, static_cast<uint32_t>(newFormat));
  // Build aside so a failed allocation leaves this bitmap as it was; copying
  // from our own buffer (assignment to self) reads it before it is replaced.
  std::vector<unsigned char> buffer(count);
  if (newPixels != nullptr) {
    std::memcpy(buffer.data(), newPixels, count);
  }
  pixels.swap(buffer);
  width = newWidth;
  height = newHeight;
  format = newFormat;
}

size_t Bitmap::Offset(uint32_t column, uint32_t row) const {
  if (column >= width || row >= height) {
    throw std::runtime_error("Pixel coordinate out of bounds");
  }
  // The row is widened first so that the product is not cut to 32 bits. In an Rgb image 4 pixels
  // wide, column 2 of row 1 starts at byte (1 * 4 + 2) * 3 = 18.
  return (static_cast<size_t>(row) * width + column) * static_cast<size_t>(format);
}

unsigned char* Bitmap::PixelAt(uint32_t column, uint32_t row) { return pixels.data() + Offset(column, row); }

const unsigned char* Bitmap::PixelAt(uint32_t column, uint32_t row) const {
  return pixels.data() + Offset(column, row);
}

// The value must already be in this bitmap's format; no conversion takes place.
void Bitmap::StorePixel(uint32_t column, uint32_t row, const unsigned char* value) {
  std::memcpy(PixelAt(column, row), value, static_cast<size_t>(format));
}

void Bitmap::FlipRows() {
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(format);
  // Stopping at half the height keeps rows from being swapped back. With 5 rows, 0 and 4 then 1
  // and 3 change places, and row 2 stays.
  for (uint32_t i = 0; i < height / 2; ++i) {
    unsigned char* top = pixels.data() + i * rowBytes;
    unsigned char* bottom = pixels.data() + (height - 1 - i) * rowBytes;
    std::swap_ranges(top, top + rowBytes, bottom);
  }
}

void Bitmap::RotateQuarterTurn() {
  const size_t bpp = static_cast<size_t>(format);
  // A second buffer is needed because the row length changes unless the image is square, so pixels
  // cannot simply trade places.
  std::vector<unsigned char> turned(pixels.size());
  // Pixel (c, r) moves to column r, row (width - 1 - c) of an image height wide.
  for (uint32_t r = 0; r < height; ++r) {
    for (uint32_t c = 0; c < width; ++c) {
      const size_t from = (static_cast<size_t>(r) * width + c) * bpp;
      // From a 3 by 2 image, pixel (2, 0) goes to the first position and pixel (0, 0) to column 0
      // of row 2, at pixel index 2 * 2 + 0 = 4. With row 0 at the top this is a counter-clockwise
      // turn.
      const size_t to = (static_cast<size_t>(width - 1 - c) * height + r) * bpp;
      std::memcpy(turned.data() + to, pixels.data() + from, bpp);
    }
  }
  pixels.swap(turned);
  std::swap(width, height);
}

void Bitmap::CopyRegion(const Bitmap& source, uint32_t sourceColumn, uint32_t sourceRow, uint32_t destColumn,
                        uint32_t destRow, uint32_t rectWidth, uint32_t rectHeight) {
  // Four zeros stand for the whole source. The destination position still applies, so the full
  // source must fit from there.
  if (sourceColumn == 0 && sourceRow == 0 && rectWidth == 0 && rectHeight == 0) {
    rectWidth = source.width;
    rectHeight = source.height;
  } else if (rectWidth == 0 || rectHeight == 0) {
    throw std::runtime_error("Can't copy zero height/width rectangle");
  }
  // In 64 bits: a position near the top of the 32-bit range must not wrap
  // round into a rectangle that seems to fit.
  const auto fits = [](uint64_t start, uint64_t extent, uint64_t limit) { return start + extent <= limit; };
  if (!fits(sourceColumn, rectWidth, source.width) || !fits(sourceRow, rectHeight, source.height)) {
    throw std::runtime_error("Rectangle doesn't fit within source bitmap");
  }
  if (!fits(destColumn, rectWidth, width) || !fits(destRow, rectHeight, height)) {
    throw std::runtime_error("Rectangle doesn't fit within destination bitmap");
  }
  if (&source == this) {
    const auto distance = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    // Both rectangles have the same size, so they overlap only if their starts are closer than
    // that size on both axes. Columns 0 and 2 with width 3 overlap; columns 0 and 3 merely touch.
    if (distance(sourceColumn, destColumn) < rectWidth && distance(sourceRow, destRow) < rectHeight) {
      throw std::runtime_error("Source and destination are the same bitmap, and rects overlap. Not allowed!");
    }
  }
  for (uint32_t j = 0; j < rectHeight; ++j) {
    for (uint32_t i = 0; i < rectWidth; ++i) {
      const unsigned char* from = source.PixelAt(sourceColumn + i, sourceRow + j);
      unsigned char* to = PixelAt(destColumn + i, destRow + j);
      // Equal formats are copied byte for byte; otherwise each pixel is converted to this bitmap's
      // format, which may drop colour or alpha.
      if (source.format == format) {
        std::memcpy(to, from, static_cast<size_t>(format));
      } else {
        ConvertPixel(from, source.format, to, format);
      }
    }
  }
}
