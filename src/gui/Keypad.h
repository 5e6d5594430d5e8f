#pragma once
// The on-screen numeric keypad for touch operation: a small window drawn over
// everything else that opens below a text field when the field starts an edit.
// Each key clicked becomes the key-down, character and key-up a real keyboard
// would give; they queue in click order and reach the active field through the
// glue's ordinary key path at the start of the following frames.
//
// The keypad claims the mouse (before the GUI library sees it) only while it is
// open and was drawn in the latest frame: a keypad that is hidden, or was
// never drawn, never swallows clicks.
//
// Thread rule: GUI thread, except KeypadSendKey, which any thread may call.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>

#include "gui/KeypadKeyQueue.h"
#include "libraries/TouchKit.h"

// Fills the scan-code table and makes the kit's context; the keypad starts
// uninitialised (its first frame puts it, closed, at (100, 100)).
void KeypadInit();
// Frees the context and drops keys not yet delivered.
void KeypadShutdown();
// One kit frame of the keypad, painted into the GUI library's foreground list.
void KeypadRender();
// The keypad window's body; called by KeypadRender.
void KeypadWindow();
// Moves the keypad's top-left corner to (x, y) and opens it.
void KeypadOpenAt(int x, int y);
// Opens the keypad below the last item when that item (a text field) started
// an edit in this frame. Every text field of the kit calls it. The keypad
// then belongs to the field's top-level window and closes once that window
// is no longer drawn (its dialog closed), or once the field, edited, is no
// longer (left with a touch elsewhere, Escape or Enter).
void KeypadOpenIfActivated();
// Where the keypad opens for a field (its top-left corner, pixels): beside
// the window the field is in (right of it, else left of it), so that the
// window's own buttons stay free; where neither side has room, below the
// field, or above it when below would reach the window's button row. It
// stays on the display and above floorY (the main screen's command row).
struct KeypadSpot {
    int x, y;
};
KeypadSpot KeypadPlacement(const ImRect& field, const ImRect& window, const ImVec2& display, float floorY);
// The line the keypad stays above when a field opens it; the display's
// bottom until the main screen sets its command row's top.
void KeypadSetFloor(float y);
// The keypad is drawn in this or the last frame (the touch screen is on),
// open or not: a number field then selects its whole text as it starts an
// edit, so what is typed on the keypad replaces the value, not adds to it.
bool KeypadInUse();
// The next keypad frame puts the keypad back, closed, at (100, 100).
void KeypadResetPosition();
// True when the keypad claims the event (it is shown and the point is inside).
bool KeypadMouseMove(int x, int y);
bool KeypadMouseButton(int x, int y, int button, bool pressed);
bool KeypadContains(int x, int y);
// Queues the messages of one key click.
void KeypadSendKey(int character);
// Hands the next step of queued key messages to `deliver`; false when none wait.
bool KeypadTakeKeyStep(const std::function<void(const KeypadKeyMessage&)>& deliver);
// Text metrics the kit lays labels out with: 16 pixels, whatever the text.
int KeypadTextWidth(const void* font, const char* text, int length);
int KeypadTextHeight(const void* font);

// The keypad's window record and kit context (null before KeypadInit).
touchkit::Container& KeypadContainer();
touchkit::Context* KeypadContext();
// The keypad is open and was drawn in the latest GUI frame.
bool KeypadIsShown();
// Character code -> keyboard scan code (set 1); read-only after KeypadInit.
const std::map<unsigned, int>& KeypadScanCodes();
// The window library's key token for a keypad character; -1 when it has none.
int KeypadKeyToken(int character);
// The character is one a text field receives as typed text.
bool KeypadIsPrintable(int character);

void mu_open_window(touchkit::Context* context, touchkit::Container* window);
void mu_close_window(touchkit::Context* context, touchkit::Container* window);
