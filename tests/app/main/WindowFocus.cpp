/*
 * Sets the input focus over an X connection opened for each call.
 */
#include "app/main/WindowFocus.h"

#include <X11/Xlib.h>

bool GiveFocusTo(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XSetInputFocus(display, window != 0 ? window : DefaultRootWindow(display), RevertToNone, CurrentTime);
    // Waits until the server has processed the request.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}
