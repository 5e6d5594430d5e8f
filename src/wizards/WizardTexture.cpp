/*
 * Draws a wizard preview into an image and makes a texture of it, turning cairo's premultiplied
 * colours into plain ones.
 */
#include "wizards/WizardTexture.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

#include "render/Bitmap.h"

std::unique_ptr<Texture> TextureFromWizardImage(const WizardImage& image) {
    Bitmap bitmap(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), Bitmap::Rgba);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            auto p = image.Rgba(x, y);
            // cairo keeps colours multiplied by alpha.
            if (p[3] != 0 && p[3] != 255) {
                // Adding half of alpha rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128
                // = 128. Alpha 0 would divide by zero and 255 changes nothing.
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * 255 + p[3] / 2) / p[3]);
            }
            bitmap.StorePixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y), p.data());
        }
    }
    return std::make_unique<Texture>(bitmap, GL_LINEAR, GL_CLAMP_TO_EDGE);
}

void WizardPreviewTexture::Render(const WizardPreview& preview, int width, int height, bool withDimensions) {
    // Without an image the previous texture stays.
    if (const auto image = preview.RenderImage(width, height, withDimensions)) {
        texture = TextureFromWizardImage(*image);
    }
}
