#pragma once
// Asks a window's program whether its event loop still turns, as a window
// manager does (a _NET_WM_PING message, which the program's window library
// answers from its event loop). The X server answers for a window whose
// program hangs; only this answer comes from the program itself. Kept apart
// because Xlib's macros clash with the test framework's names.

// True when the program answered within boundMs milliseconds; false when it
// did not, or the display cannot be opened or the message not sent.
bool PingWindow(unsigned long window, int boundMs);
