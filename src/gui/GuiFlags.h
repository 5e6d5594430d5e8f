#pragma once
// The program's own flag words for its widgets. Callers and stored layouts use
// these values; the widgets translate them for the GUI library, whose own
// numbering of the same ideas has moved between versions (and which never had a
// right-align text flag).

// Text-field flags of the labelled fields.
inline constexpr int kGuiInputEnterReturnsTrue = 0x20;   // apply the typed text on Enter only
inline constexpr int kGuiInputRightAlign = 0x20000;      // right-align the text while not edited
inline constexpr int kGuiInputClampedFlags = kGuiInputEnterReturnsTrue | kGuiInputRightAlign;

// Button-behaviour flags of the shape-aware buttons, indicators and selectables.
inline constexpr int kGuiButtonRepeat = 1 << 0;                 // pressed again while held
inline constexpr int kGuiButtonPressedOnClickRelease = 1 << 1;  // default: click, then release over it
inline constexpr int kGuiButtonPressedOnClick = 1 << 2;         // on the click
inline constexpr int kGuiButtonPressedOnRelease = 1 << 3;       // on the release
inline constexpr int kGuiButtonPressedOnDoubleClick = 1 << 4;   // on a double click
inline constexpr int kGuiButtonFlattenChilds = 1 << 5;          // hover through child windows
inline constexpr int kGuiButtonAllowOverlapMode = 1 << 6;       // yield to an item hovered last frame
inline constexpr int kGuiButtonDisabled = 1 << 8;               // ignore input
inline constexpr int kGuiButtonAlignTextBaseLine = 1 << 9;      // 0x200: sit on the text baseline
inline constexpr int kGuiButtonNoKeyModifiers = 1 << 10;        // no press while Ctrl/Shift/Alt is down

// Window flags of the program's windows and panels: the library's own bits,
// except two that the library has since dropped and given other meanings.
inline constexpr int kGuiWindowShowBorders = 1 << 7;         // a 1-pixel border round the window
inline constexpr int kGuiWindowResizeFromAnySide = 1 << 17;  // no longer offered; ignored

// The library's window flags for the program's flag word; *borders tells
// whether the window wants its border drawn.
int ToLibraryWindowFlags(int flags, bool* borders);
