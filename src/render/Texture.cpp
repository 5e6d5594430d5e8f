#include "render/Texture.h"

#include <GL/gl.h>

#include <stdexcept>

#include "render/BitmapDecoding.h"

unsigned int GlFormatOfBitmapFormat(Bitmap::Format format) {
  switch (format) {
    case Bitmap::Grey:
      return GL_LUMINANCE;
    case Bitmap::GreyAlpha:
      return GL_LUMINANCE_ALPHA;
    case Bitmap::Rgb:
      return GL_RGB;
    case Bitmap::Rgba:
      return GL_RGBA;
  }
  throw std::runtime_error("Unrecognised Bitmap::Format");
}

Texture::Texture(const Bitmap& bitmap, int filter, int wrap)
    : width(static_cast<float>(bitmap.Width())), height(static_cast<float>(bitmap.Height())) {
  const GLenum format = GlFormatOfBitmapFormat(bitmap.GetFormat());
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  // Bitmap rows are packed: an RGB row of odd width is not a multiple of 4
  // bytes, and a row length left set by other code would skew every row.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(bitmap.Width()),
               static_cast<GLsizei>(bitmap.Height()), 0, format, GL_UNSIGNED_BYTE, bitmap.Pixels());
  glPopClientAttrib();
  glBindTexture(GL_TEXTURE_2D, 0);
}

Texture::~Texture() { glDeleteTextures(1, &id); }

std::unique_ptr<Texture> TextureFromSvg(std::string_view svg, uint32_t packedColour) {
  const std::optional<Bitmap> bitmap = BitmapFromSvg(svg, packedColour);
  if (!bitmap) {
    return nullptr;
  }
  return std::make_unique<Texture>(*bitmap, GL_LINEAR, GL_CLAMP_TO_EDGE);
}

std::unique_ptr<Texture> TextureFromImage(std::string_view bytes) {
  std::optional<Bitmap> bitmap = BitmapFromImage(bytes);
  if (!bitmap) {
    return nullptr;
  }
  // Stored like the icons, so every GUI widget draws either kind upright.
  bitmap->FlipRows();
  return std::make_unique<Texture>(*bitmap, GL_LINEAR, GL_CLAMP_TO_EDGE);
}
