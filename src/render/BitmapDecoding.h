#pragma once
// Turning the GUI's stored pictures into bitmaps: SVG icons (optionally
// recoloured) and encoded images. Needs no GL context; Texture.h uploads the
// results.
//
// Thread rule: any thread (the image decoder's failure text is per call
// site only). Failure rule: input that gives no image yields nothing; a
// bitmap that cannot be built throws as Bitmap does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "render/Bitmap.h"

// After every occurrence of key whose next six characters are all hex digits,
// writes the six replacement characters over them; an occurrence followed by
// anything else (a short colour, a name, the end of the text) is left alone.
// The search continues after the replaced digits.
void ReplaceColourDigits(std::string& text, std::string_view key, std::string_view sixDigits);

// The six lower-case hex digits of a packed GUI colour's red, green and blue
// (red in bits 0-7, green 8-15, blue 16-23; alpha is not used).
std::string ColourDigits(uint32_t packedColour);

// Rasterises an SVG at 96 dpi, its own size truncated to whole pixels, into a
// straight-alpha Rgba bitmap whose first row is the picture's bottom row (the
// GUI shows textures with v running up). A non-zero colour first replaces
// every "fill:#rrggbb" and "stroke:#rrggbb" colour. Nothing when the text is
// not an SVG or gives it no size; a size below one pixel throws
// "Zero width bitmap" / "Zero height bitmap".
std::optional<Bitmap> BitmapFromSvg(std::string_view svg, uint32_t packedColour);

// Decodes an encoded image (BMP, PNG, ...) into an Rgb bitmap, top row first;
// any channel count is converted to three. Nothing when it cannot be decoded.
std::optional<Bitmap> BitmapFromImage(std::string_view bytes);
