#pragma once
// A colour-editing widget: a swatch that opens a "Color picker" window (a
// saturation/value square, a hue bar, RGBA sliders, "Ok" and "Cancel"),
// followed by four numeric fields. Its state between frames lives in the
// current window's key/value storage, keyed by the label, so the caller holds
// only the colour; two selectors with the same label share their state.
// GUI thread only.

#include <imgui.h>

// True in a frame in which the colour changed.
bool ColorSelector(const char* label, ImVec4* colour);
