#pragma once
// The operator screen's instruments and touch pads, drawn with the current
// window's draw list: indicators, a vertical bar gauge, a half dial, the feed
// override slider, the jog pad, the I/O pin grid and the triangle marker they
// share. Each widget reserves one layout item at the cursor, under an id made
// from its label (or format), and keeps nothing between frames. Labels are
// shown as they stand; only the value formats are printf formats.
// Degenerate ranges (max <= min), tick steps <= 0, empty value lists and grids
// of more than 64 cells are drawn safely rather than divided by or indexed past.
// GUI thread only.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Filled triangle of the given radius pointing along `angle` (radians, 0 = right,
// pi/2 = down).
void AddTriangleMarker(ImGuiWindow* window, const ImVec2& centre, float radius, float angle, ImU32 colour);

void Indicator(const char* label, const ImVec4& onColour, const ImVec2& size, bool on, int flags);
void Indicator(const std::string& label, const ImVec4& onColour, const ImVec2& size, bool on, int flags);

// Every how many ticks of a scale a label is written, so that labels
// tickSpacing pixels apart never run into one another (1: every tick; at
// most kMostTickLabelEvery, which a scale of no height gets).
int TickLabelEvery(float tickSpacing, float textHeight);
inline constexpr int kMostTickLabelEvery = 1000;
// The same for a scale of `intervals` tick steps, rounded up to a stride
// that lands on the scale's last tick, so that both ends are labelled
// whenever two labels fit on it; kMostTickLabelEvery (the first tick alone)
// when they do not.
int TickLabelStride(int intervals, float tickSpacing, float textHeight);

// values[0] is the value shown as bar and text; further values are markers.
bool VerticalGauge(const char* format, const std::vector<float>& values, float min, float max, const ImVec2& size,
                   float tickStep);
// True while the pointer is over the gauge.
bool DialGauge(const char* label, float value, float min, float max, const ImVec2& size, const char* format,
               float split, float band);
bool FeedOverrideSlider(const char* label, float* value, float min, float max, const ImVec2& size,
                        const char* format);
// 1 while a press begun outside the centre circle is held, 2 in the frame a press
// begins inside it, else 0. direction is written every frame (y up).
int JoyStick(const char* label, const char* centreLabel, const ImVec2& size, bool* held, ImVec2* direction,
             const std::function<bool()>& enabled);
// The 1-based number of the cell pressed in this frame, else 0. Cell k shows
// and toggles bit k of `bits`.
int IoPinGrid(const char* label, const ImVec2& size, int rows, int cols, uint64_t* bits, bool readOnly);
// Whether the pointer is over min..max; *cell is the grid cell under it, or -1.
bool GridCellHitTest(const ImVec2& min, const ImVec2& max, int rows, int cols, bool clipToWindow, int* cell);

// Widgets the program does not use today.
void NumericKeyboard();
const char* NumericKeyboardText();
bool Knob(const char* label, float* value, float min, float max);

// The most cells a pin grid shows: one per bit of the 64-bit word.
inline constexpr int kMaxPinGridCells = 64;
