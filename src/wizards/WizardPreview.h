#pragma once
// The picture of a wizard's part: its contours' strokes collected into
// display lists, drawn with cairo into an image (the part filled, its holes
// left open, lead-ins red, lead-outs blue, and on request the dimension lines
// in white with their labels). The image is plain pixels; the editor uploads
// it as a texture.
//
// The drawing is scaled to fit the image with a margin of a tenth of its
// width, the model's Y pointing up and the centre of the strokes' box at the
// centre of the image. A box without width or height is scaled by its other
// side (a single point at 1 pixel per mm), never by an infinite factor.
//
// Thread rule: GUI thread only (the wizard is shared with the editor).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "gcode/GcDOMDisplayList.h"

class WizardScript;

// Kind of the preview's own items: a dimension line, its text the label.
inline constexpr int32_t kDisplayDimension = 6;

// A rendered picture: width x height pixels of four bytes in cairo's order
// (blue, green, red, alpha, alpha premultiplied), rows top to bottom, stride
// bytes apart.
struct WizardImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bgra;

    // Red, green, blue, alpha of the pixel in column x, row y (row 0 at the top).
    std::array<uint8_t, 4> Rgba(int x, int y) const;
};

class WizardPreview {
public:
    explicit WizardPreview(WizardScript* wizard);

    // The wizard's Build, then UpdateDisplayList; the picture is then dirty.
    void Rebuild(bool withDimensions);
    // Remakes the display lists (one per contour, then one of the dimension
    // lines when asked for and there are any) and the box of their strokes.
    void UpdateDisplayList(bool withDimensions);
    // The picture, or nothing when the size is not positive. Without any
    // stroke it is the plain background.
    std::optional<WizardImage> RenderImage(int width, int height, bool withDimensions) const;

    void SetWizard(WizardScript* shown) { wizard = shown; }
    WizardScript* Wizard() const { return wizard; }

    std::vector<GcDOMDisplayList> displayLists;
    Vector3 boxMin{1e15f, 1e15f, 1e15f};  // of the strokes' end points; empty while min > max
    Vector3 boxMax{-1e15f, -1e15f, -1e15f};
    bool dirty = true;  // the picture must be drawn again before it is shown

private:
    WizardScript* wizard;  // not owned
};
