#pragma once
// Drawing of the program display list with OpenGL's fixed-function pipeline:
// every contour is one glBegin/glEnd block of its items' x-y points. Call
// with a current GL context, on the GUI thread. The table scene draws a
// program from vertex arrays instead (render/ProgramDrawing.h): the filled
// drawing here tessellates every contour at once.
#include <array>

#include "parts/ProgramDisplayList.h"
#include "render/DisplayStyles.h"

// Bit k of a mask selects contours of kind k.
inline constexpr unsigned int ContourMask(int kind) { return 1u << kind; }

// Every contour with items whose kind is in the mask, outlined in the style
// of (kind, its first item's style).
void DrawContours(const ContourList& contours, unsigned int mask, DisplayStyleService& styles);
// Every processed-part contour still to be cut, outlined in the colour; the
// line width is left as it is.
void DrawEnabledContours(const ContourList& contours, const std::array<float, 4>& rgba);
// One contour outlined as in DrawContours.
void DrawContour(const Contour& contour, DisplayStyleService& styles);
// The closed contours of the masked kinds filled as one polygon under the
// odd winding rule (holes stay open), in the style of the last of them by
// colour index; open contours of those kinds outlined. Throws
// std::runtime_error with the tessellator's error text, after the
// tessellator has been finished and freed.
void DrawFilledContours(const ContourList& contours, unsigned int mask, DisplayStyleService& styles);
