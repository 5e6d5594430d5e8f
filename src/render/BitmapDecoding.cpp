#include "render/BitmapDecoding.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct StbiFree {
  void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// Size of the SVG in pixels at the handle's dpi: its width and height, or,
// when they are relative or missing, its view box. Nothing when neither gives one.
std::optional<std::pair<double, double>> SvgSize(RsvgHandle* handle) {
  double w = 0, h = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) != FALSE) {
    return std::make_pair(w, h);
  }
  gboolean hasViewBox = FALSE;
  RsvgRectangle viewBox{};
  rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &viewBox);
  if (hasViewBox != FALSE) {
    return std::make_pair(viewBox.width, viewBox.height);
  }
  return std::nullopt;
}

// Cairo's pixels are premultiplied 32-bit words (A in the top byte); the
// GUI blends with straight alpha, so undo the premultiplication.
void CopyCairoRow(const unsigned char* from, unsigned char* to, uint32_t width) {
  const auto* words = reinterpret_cast<const uint32_t*>(from);
  for (uint32_t c = 0; c < width; ++c) {
    const uint32_t p = words[c];
    const uint32_t a = p >> 24;
    unsigned char* out = to + static_cast<size_t>(c) * 4;
    for (int k = 0; k < 3; ++k) {
      const uint32_t premultiplied = (p >> (16 - 8 * k)) & 0xffu;
      out[k] = a == 0 ? 0 : static_cast<unsigned char>(std::min<uint32_t>(255, (premultiplied * 255 + a / 2) / a));
    }
    out[3] = static_cast<unsigned char>(a);
  }
}

}  // namespace

void ReplaceColourDigits(std::string& text, std::string_view key, std::string_view sixDigits) {
  if (key.empty() || sixDigits.size() != 6) {
    return;
  }
  size_t at = text.find(key);
  while (at != std::string::npos) {
    const size_t digits = at + key.size();
    bool hex = digits + 6 <= text.size();
    for (size_t i = 0; hex && i < 6; ++i) {
      hex = IsHexDigit(text[digits + i]);
    }
    if (hex) {
      text.replace(digits, 6, sixDigits);
      at = text.find(key, digits + 6);
    } else {
      at = text.find(key, digits);
    }
  }
}

std::string ColourDigits(uint32_t packedColour) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits(6, '0');
  for (int channel = 0; channel < 3; ++channel) {
    const uint32_t v = (packedColour >> (8 * channel)) & 0xffu;
    digits[2 * channel] = kHex[v >> 4];
    digits[2 * channel + 1] = kHex[v & 0xfu];
  }
  return digits;
}

std::optional<Bitmap> BitmapFromSvg(std::string_view svg, uint32_t packedColour) {
  std::string text(svg);
  if (packedColour != 0) {
    const std::string digits = ColourDigits(packedColour);
    ReplaceColourDigits(text, "fill:#", digits);
    ReplaceColourDigits(text, "stroke:#", digits);
  }
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error));
  if (error != nullptr) {
    g_error_free(error);
  }
  if (!handle) {
    return std::nullopt;
  }
  rsvg_handle_set_dpi(handle.get(), 96.0);
  const auto size = SvgSize(handle.get());
  if (!size || !(size->first >= 0) || !(size->second >= 0) || size->first > INT_MAX || size->second > INT_MAX) {
    return std::nullopt;
  }
  // Whole pixels, truncated; the picture is drawn at its own scale and the
  // fraction of a pixel beyond the edge is cut off.
  const auto width = static_cast<uint32_t>(size->first);
  const auto height = static_cast<uint32_t>(size->second);
  Bitmap bitmap(width, height, Bitmap::Rgba);  // throws on a zero size

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return std::nullopt;
  }
  {
    std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, size->first, size->second};
    if (rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error) == FALSE) {
      if (error != nullptr) {
        g_error_free(error);
      }
      return std::nullopt;
    }
  }
  cairo_surface_flush(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(surface.get()));
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (uint32_t r = 0; r < height; ++r) {
    // Bottom row first.
    CopyCairoRow(data + static_cast<size_t>(r) * stride, bitmap.Pixels() + (height - 1 - r) * rowBytes, width);
  }
  return bitmap;
}

std::optional<Bitmap> BitmapFromImage(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) {
    return std::nullopt;
  }
  int w = 0, h = 0, channelsInFile = 0;
  // Ask for the bitmap's three channels: a grey or alpha image is converted
  // by the decoder instead of being read past its end.
  std::unique_ptr<unsigned char, StbiFree> data(stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                                      static_cast<int>(bytes.size()), &w, &h,
                                                                      &channelsInFile, Bitmap::Rgb));
  if (!data || w <= 0 || h <= 0) {
    return std::nullopt;
  }
  return Bitmap(static_cast<uint32_t>(w), static_cast<uint32_t>(h), Bitmap::Rgb, data.get());
}
