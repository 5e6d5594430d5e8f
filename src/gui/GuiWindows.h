#pragma once
// Placing windows and switching fonts, for the dialog frame and the views.
// GUI thread only.

#include <imgui.h>

// The next window begun is centred on the display under the library's placement
// condition (0 = every frame).
void CenterNextWindow(int condition);

// A modal popup titled `name` when `modal`, else a plain window; no close box and
// no flags. True when it is open and visible; when false, nothing is left to end.
bool BeginWindowOrPopup(const char* name, bool modal);
void EndWindowOrPopup(bool modal);

// Makes `font` the current font without using the library's font stack; a second
// call with the previous font restores it.
void GuiSetCurrentFont(ImFont* font);
