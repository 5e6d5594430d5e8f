#include "app/main/WindowClose.h"
#include "app/main/WindowPing.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace {

// Xlib's own handler ends the whole process on an error (a window already
// gone, say); the test must see a failed step instead, and a ping fail.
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

bool PingWindow(unsigned long window, int boundMs) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    failedRequests = 0;
    XErrorHandler previous = XSetErrorHandler(CountError);
    const Window root = DefaultRootWindow(display);
    // The answer is sent to the root window for its substructure listeners.
    XSelectInput(display, root, SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // A stamp of our own tells this ping's answer from an earlier one's.
    static long serial = 0;
    const long stamp = ++serial;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    bool answered = false;
    if (XSendEvent(display, window, False, NoEventMask, &event) != 0) {
        XSync(display, False);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (!answered && failedRequests == 0) {
            while (!answered && XPending(display) > 0) {
                XEvent reply{};
                XNextEvent(display, &reply);
                answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                           reply.xclient.data.l[0] == static_cast<long>(ping) && reply.xclient.data.l[1] == stamp &&
                           reply.xclient.data.l[2] == static_cast<long>(window);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (answered || left.count() <= 0) {
                break;
            }
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count() < 100 ? left.count() : 100));
        }
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return answered;
}
