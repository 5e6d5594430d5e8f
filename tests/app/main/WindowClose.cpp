#include "app/main/WindowClose.h"

#include <X11/Xlib.h>

namespace {

// Xlib's own handler ends the whole process on an error (a window already
// gone, say); the test must see a failed step instead.
int failedRequests = 0;

int CountError(Display* /*display*/, XErrorEvent* /*error*/) {
    ++failedRequests;
    return 0;
}

}  // namespace

bool RequestWindowClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    failedRequests = 0;
    XErrorHandler previous = XSetErrorHandler(CountError);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    // The server's answer to the request, before the handler goes back.
    XSync(display, False);
    const bool failed = failedRequests != 0;
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return sent && !failed;
}
