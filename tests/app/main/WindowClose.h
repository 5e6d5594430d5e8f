#pragma once
// Asks a window to close as a window manager does when its close box is
// pressed (a WM_DELETE_WINDOW message). Kept apart because Xlib's macros
// clash with the test framework's names.

// False when the display cannot be opened or the message not sent.
bool RequestWindowClose(unsigned long window);
