/*
 * Opens short-lived Xlib connections of its own: one to see whether a display opens, and one to
 * query a window id that names nothing and report whether that call returned.
 */
#include "tests/x11errors/BadXRequest.h"

#include <X11/Xlib.h>

namespace x11errors_test {

bool displayAvailable()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

bool askAboutAMissingWindow()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // An id of this connection's own range that names nothing yet.
    const Window missing = XAllocID(display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const Status found = XQueryTree(display, missing, &root, &parent, &children, &count);
    if (children != nullptr)
        XFree(children);
    XSync(display, False);
    XCloseDisplay(display);
    // XQueryTree returns zero when the server answers with an error.
    return found == 0;
}

} // namespace x11errors_test
