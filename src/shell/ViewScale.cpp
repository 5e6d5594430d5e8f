/*
 * Computes the view's aspect ratio and pixel size, with a fallback wherever a division gives no
 * usable figure.
 */
#include "shell/ViewScale.h"

#include <cmath>

float AspectRatio(float width, float height) {
    const float ratio = height != 0.0f ? width / height : 1.0f;
    return std::isfinite(ratio) && ratio > 0.0f ? ratio : 1.0f;
}

float PixelSizeFromSpan(float pixelDistance, float previous) {
    // The negated comparison also catches NaN, which a plain <= 0 would let through.
    if (!(pixelDistance > 0.0f) || !std::isfinite(pixelDistance)) {
        return previous;
    }
    const float size = 1.0f / pixelDistance;
    // A tiny distance such as 1e-39 overflows to infinity when inverted.
    return std::isfinite(size) ? size : previous;
}
