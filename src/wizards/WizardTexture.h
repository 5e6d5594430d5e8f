#pragma once
// Preview pictures as GL textures for the GUI: uploaded with straight alpha
// (the GUI's renderer blends that way) and row 0 at the top, so an image
// widget with uv (0, 0) to (1, 1) shows them upright.
//
// Thread rule: GUI thread with the window's GL context current.

#include <memory>

#include "render/Texture.h"
#include "wizards/WizardPreview.h"

// The picture as a texture with linear filtering and clamped edges.
std::unique_ptr<Texture> TextureFromWizardImage(const WizardImage& image);

// A texture that a preview is drawn into again and again (the editor's). A
// render into a region without size keeps what the texture showed.
class WizardPreviewTexture {
public:
    // Draws the preview at width x height pixels and uploads it.
    void Render(const WizardPreview& preview, int width, int height, bool withDimensions);
    // The GL texture name, 0 before the first picture.
    unsigned int Id() const { return texture ? texture->Id() : 0; }

private:
    std::unique_ptr<Texture> texture;
};
