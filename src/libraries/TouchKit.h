#pragma once
// A very small immediate-mode UI kit for touch keypads: windows made of rows of
// buttons, hit-tested against the mouse the kit is fed, drawn as a list of
// rectangle and text commands that the caller paints with any renderer.
// Coordinates are integer pixels, y down. Input fed between frames is latched:
// a press and release that both come before the next frame still click.
//
// Thread rule: a context belongs to one thread.

#include <cstdint>
#include <string>
#include <vector>

namespace touchkit {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum class CommandKind { Rect, Text };

struct Command {
    CommandKind kind = CommandKind::Rect;
    Rect rect;         // Rect: the filled area; Text: x, y are the text's top-left
    Color color;
    std::string text;  // Text only
};

inline constexpr int kMouseLeft = 1;

// Window options.
inline constexpr int kOptNoTitle = 1 << 0;
inline constexpr int kOptNoScroll = 1 << 1;
inline constexpr int kOptNoResize = 1 << 2;

// The record of one window; the caller owns it and may read and write its
// rectangle and flags between frames.
struct Container {
    Rect rect;
    bool initialised = false;
    bool open = false;
    int zindex = 0;
};

struct Style {
    int padding = 6;   // inside a window
    int spacing = 4;   // between items and between rows
    Color windowBg{50, 50, 50, 255};
    Color button{75, 75, 75, 255};
    Color buttonHover{95, 95, 95, 255};
    Color buttonPressed{115, 115, 115, 255};
    Color border{25, 25, 25, 255};
    Color text{230, 230, 230, 255};
};

struct Context {
    Style style;
    int (*textWidth)(const void* font, const char* text, int length) = nullptr;
    int (*textHeight)(const void* font) = nullptr;

    // Mouse as fed since the last frame.
    int mouseX = 0, mouseY = 0;
    int mouseDown = 0;     // buttons down now
    int mousePressed = 0;  // buttons pressed since the last frame ended

    std::vector<Command> commands;  // of the current frame

    // Layout of the window being built.
    Container* current = nullptr;
    int rowX = 0, rowY = 0, rowHeight = 0, rowItem = 0;
    std::vector<int> rowWidths;
    int lastZindex = 0;
};

void Init(Context& ctx);
void Begin(Context& ctx);  // starts a frame: clears the commands
void End(Context& ctx);    // ends it: forgets the presses of this frame

void InputMouseMove(Context& ctx, int x, int y);
void InputMouseDown(Context& ctx, int x, int y, int buttons);
void InputMouseUp(Context& ctx, int x, int y, int buttons);

// Marks the record initialised and gives it the next z-order; `open` sets its state.
void InitWindow(Context& ctx, Container& window, bool open);
// Begins a window on its record; false (and nothing drawn) while it is closed.
bool BeginWindow(Context& ctx, const char* title, Container& window, int options);
void EndWindow(Context& ctx);

// The next `widths.size()` items stand on one row of the given height.
void LayoutRow(Context& ctx, const std::vector<int>& widths, int height);
// A button with a centred label; true when pressed with the left button in this frame.
bool Button(Context& ctx, const char* label);

}  // namespace touchkit
