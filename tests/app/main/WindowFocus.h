#pragma once
// Moves the X keyboard focus, as another window taking it would: the
// program's window then loses the keyboard while keys are held.

// Gives the focus to the window, or to the screen's root window for 0. True
// when the X server was reached.
bool GiveFocusTo(unsigned long window);
