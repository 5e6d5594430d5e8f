#pragma once
// An image in memory: 8 bits per channel, one to four channels, rows top to
// bottom with no padding between them. The GUI's icons pass through one on
// their way to a texture.
//
// Failure rule: every failure throws std::runtime_error with a fixed English
// text and leaves the bitmap as it was. Thread rule: a plain value; no
// sharing between threads without the caller's own lock. Needs no GL context.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Bitmap {
 public:
  // The value is the number of bytes per pixel.
  enum Format : int32_t {
    Grey = 1,       // grey
    GreyAlpha = 2,  // grey, alpha
    Rgb = 3,        // red, green, blue
    Rgba = 4,       // red, green, blue, alpha
  };

  // pixels: width * height * format bytes copied in, or null to leave the
  // content unset. Throws as Reset does.
  Bitmap(uint32_t width, uint32_t height, Format format, const unsigned char* pixels = nullptr);

  // Decodes an image file (any format the image decoder reads) in the file's
  // own channel count. Throws with the decoder's reason when it cannot.
  static Bitmap FromFile(const std::string& path);

  // Checks the size and format ("Zero width bitmap", "Zero height bitmap",
  // "Invalid bitmap format", "Bitmap too large"), then takes them and copies
  // the pixels when given.
  void Reset(uint32_t width, uint32_t height, Format format, const unsigned char* pixels = nullptr);

  uint32_t Width() const { return width; }
  uint32_t Height() const { return height; }
  Format GetFormat() const { return format; }
  unsigned char* Pixels() { return pixels.data(); }
  const unsigned char* Pixels() const { return pixels.data(); }
  // Bytes of the whole image.
  size_t ByteCount() const { return pixels.size(); }

  // The first byte of a pixel; "Pixel coordinate out of bounds" outside the image.
  unsigned char* PixelAt(uint32_t column, uint32_t row);
  const unsigned char* PixelAt(uint32_t column, uint32_t row) const;
  // Copies format bytes into the pixel; throws as PixelAt.
  void StorePixel(uint32_t column, uint32_t row, const unsigned char* value);

  // Reverses the order of the rows (top becomes bottom).
  void FlipRows();
  // A quarter turn counter-clockwise: width and height trade places.
  void RotateQuarterTurn();
  // Copies a rectangle of source into this bitmap at (destColumn, destRow),
  // converting pixels when the formats differ. A rectangle of 0 x 0 taken at
  // (0, 0) is the whole source. Refuses a rectangle that does not fit either
  // bitmap and one that overlaps itself within the same bitmap.
  void CopyRegion(const Bitmap& source, uint32_t sourceColumn, uint32_t sourceRow, uint32_t destColumn,
                  uint32_t destRow, uint32_t rectWidth, uint32_t rectHeight);

 private:
  size_t Offset(uint32_t column, uint32_t row) const;

  Format format = Rgba;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<unsigned char> pixels;
};

// Bytes of a width x height image of bytesPerPixel, or throws
// "Bitmap too large" when the count does not fit in memory's size type.
size_t BitmapByteCount(uint32_t width, uint32_t height, uint32_t bytesPerPixel);
