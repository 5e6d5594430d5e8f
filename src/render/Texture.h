#pragma once
// An OpenGL 2-D texture made from a Bitmap, and the makers of the GUI's icon
// textures. The header holds no GL types, so it can be included after any
// GL loader.
//
// Thread rule: GUI thread, with the window's GL context current (also for
// the destructor). Failure rule: bitmap failures throw std::runtime_error;
// GL errors are not queried.
#include <cstdint>
#include <memory>
#include <string_view>

#include "render/Bitmap.h"

class Texture {
 public:
  // Uploads the bitmap, level 0 only, with the filter (GL_LINEAR, ...) for
  // minification and magnification and the wrap mode for s and t. Rows of any
  // length are uploaded as they are (no row padding is assumed).
  Texture(const Bitmap& bitmap, int filter, int wrap);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // The GL texture name; also the GUI library's texture id.
  unsigned int Id() const { return id; }
  float Width() const { return width; }
  float Height() const { return height; }

 private:
  unsigned int id = 0;
  float width = 0;
  float height = 0;
};

// GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB or GL_RGBA; "Unrecognised
// Bitmap::Format" for anything else.
unsigned int GlFormatOfBitmapFormat(Bitmap::Format format);

// BitmapFromSvg uploaded with GL_LINEAR and GL_CLAMP_TO_EDGE: the first
// texture row is the icon's bottom row, so draw it with v = 1 at the top.
// Null when the text gives no image.
std::unique_ptr<Texture> TextureFromSvg(std::string_view svg, uint32_t packedColour);
// BitmapFromImage uploaded the same way and, like the icons, with the
// image's bottom row first. Null when the bytes cannot be decoded.
std::unique_ptr<Texture> TextureFromImage(std::string_view bytes);
