#pragma once
// Small encoded images made in memory for decoding tests, and PNG files of
// read-back pixels to look at.
#include <stb_image_write.h>

#include <string>

namespace encoded_images {

inline void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// channels: 1 grey, 2 grey-alpha, 3 RGB, 4 RGBA; rows top first.
inline std::string Png(int width, int height, int channels, const unsigned char* pixels) {
  std::string out;
  stbi_write_png_to_func(&Append, &out, width, height, channels, pixels, width * channels);
  return out;
}

// A 24-bit (channels 3) BMP.
inline std::string Bmp(int width, int height, int channels, const unsigned char* pixels) {
  std::string out;
  stbi_write_bmp_to_func(&Append, &out, width, height, channels, pixels);
  return out;
}

}  // namespace encoded_images
