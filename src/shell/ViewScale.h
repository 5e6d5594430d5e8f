#pragma once
// Scale figures of the 3-D view that come from the framebuffer size; guarded
// so an empty or minimised window (no area) never divides by zero.

// Width over height; 1 when the height is 0 or the ratio is not finite.
float AspectRatio(float width, float height);

// The world length of one screen pixel, from the pixel distance between the
// projections of two fixed world points. A distance that is zero, negative
// or not finite (no framebuffer area) keeps the previous value.
float PixelSizeFromSpan(float pixelDistance, float previous);
