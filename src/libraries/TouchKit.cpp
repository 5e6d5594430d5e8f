/*
 * Builds button windows anew each frame and collects them as paint commands in the context.
 * Between frames the Input functions update the mouse state; a frame then runs Begin, BeginWindow,
 * LayoutRow and Button calls, EndWindow and End. Button takes its place from the row cursor and
 * tests it against the mouse. A release leaves mousePressed set, and End clears it, so one press
 * does not click again in the next frame.
 */
#include "libraries/TouchKit.h"

#include <cstring>

namespace touchkit {
namespace {

// The right and bottom edges lie outside: x = 10 with w = 20 covers 10 to 29, so adjoining
// rectangles never both match.
bool Contains(const Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

void PushRect(Context& ctx, const Rect& r, Color c) { ctx.commands.push_back({CommandKind::Rect, r, c, {}}); }

// A 1-pixel border just outside the rectangle, then the rectangle.
void FramedRect(Context& ctx, const Rect& r, Color fill) {
    PushRect(ctx, Rect{r.x - 1, r.y - 1, r.w + 2, r.h + 2}, ctx.style.border);
    PushRect(ctx, r, fill);
}

Rect NextItem(Context& ctx) {
    if (ctx.rowWidths.empty()) {
        LayoutRow(ctx, {0}, 0);
    }
    if (ctx.rowItem >= static_cast<int>(ctx.rowWidths.size())) {
        // Wrap onto a new row of the same shape.
        ctx.rowY += ctx.rowHeight + ctx.style.spacing;
        ctx.rowX = ctx.current->rect.x + ctx.style.padding;
        ctx.rowItem = 0;
    }
    const Rect r{ctx.rowX, ctx.rowY, ctx.rowWidths[static_cast<size_t>(ctx.rowItem)], ctx.rowHeight};
    ctx.rowX += r.w + ctx.style.spacing;
    ++ctx.rowItem;
    return r;
}

}  // namespace

void Init(Context& ctx) { ctx = Context{}; }

void Begin(Context& ctx) {
    ctx.commands.clear();
    ctx.current = nullptr;
}

void End(Context& ctx) { ctx.mousePressed = 0; }

void InputMouseMove(Context& ctx, int x, int y) {
    ctx.mouseX = x;
    ctx.mouseY = y;
}

void InputMouseDown(Context& ctx, int x, int y, int buttons) {
    InputMouseMove(ctx, x, y);
    ctx.mouseDown |= buttons;
    ctx.mousePressed |= buttons;
}

void InputMouseUp(Context& ctx, int x, int y, int buttons) {
    InputMouseMove(ctx, x, y);
    ctx.mouseDown &= ~buttons;
}

void InitWindow(Context& ctx, Container& window, bool open) {
    window.initialised = true;
    window.open = open;
    window.zindex = ++ctx.lastZindex;
}

bool BeginWindow(Context& ctx, const char* /*title*/, Container& window, int /*options*/) {
    if (!window.initialised) {
        InitWindow(ctx, window, true);
    }
    if (!window.open) {
        return false;
    }
    ctx.current = &window;
    FramedRect(ctx, window.rect, ctx.style.windowBg);
    ctx.rowWidths.clear();
    ctx.rowItem = 0;
    ctx.rowHeight = 0;
    ctx.rowX = window.rect.x + ctx.style.padding;
    // Starts one spacing too high because LayoutRow adds it back: with a window at y = 100,
    // padding 6 and spacing 4, rowY is 102 here and 106 for the first row.
    ctx.rowY = window.rect.y + ctx.style.padding - ctx.style.spacing;
    return true;
}

void EndWindow(Context& ctx) { ctx.current = nullptr; }

void LayoutRow(Context& ctx, const std::vector<int>& widths, int height) {
    if (ctx.current == nullptr) {
        return;
    }
    // Steps past the previous row, so this must come before rowHeight is replaced.
    ctx.rowY += ctx.rowHeight + ctx.style.spacing;
    ctx.rowX = ctx.current->rect.x + ctx.style.padding;
    ctx.rowWidths = widths;
    ctx.rowHeight = height;
    ctx.rowItem = 0;
}

bool Button(Context& ctx, const char* label) {
    if (ctx.current == nullptr) {
        return false;
    }
    const Rect r = NextItem(ctx);
    const bool hovered = Contains(r, ctx.mouseX, ctx.mouseY);
    const bool clicked = hovered && (ctx.mousePressed & kMouseLeft) != 0;
    Color fill = ctx.style.button;
    // The colour follows the button held now, the click the latched press: a tap already released
    // clicks in the hover colour.
    if (hovered && (ctx.mouseDown & kMouseLeft) != 0) {
        fill = ctx.style.buttonPressed;
    } else if (hovered) {
        fill = ctx.style.buttonHover;
    }
    FramedRect(ctx, r, fill);
    const int length = static_cast<int>(std::strlen(label));
    // Without the measuring callbacks the size is 0 and the text starts at the button's centre. A
    // 30-pixel text in an 80-pixel button starts 25 pixels in.
    const int tw = ctx.textWidth != nullptr ? ctx.textWidth(nullptr, label, length) : 0;
    const int th = ctx.textHeight != nullptr ? ctx.textHeight(nullptr) : 0;
    ctx.commands.push_back(
        {CommandKind::Text, Rect{r.x + (r.w - tw) / 2, r.y + (r.h - th) / 2, tw, th}, ctx.style.text, label});
    return clicked;
}

}  // namespace touchkit
