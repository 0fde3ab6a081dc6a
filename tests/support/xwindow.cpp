#include "xwindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <thread>

namespace testsupport {

namespace {

struct DisplayCloser {
    void operator()(Display *d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

Window FindByTitle(Display *display, Window parent, const std::string &title)
{
    Window root = 0, parentOut = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = FindByTitle(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

bool WaitForWindow(const std::string &title, std::chrono::milliseconds timeout)
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!FindByTitle(display.get(), DefaultRootWindow(display.get()), title)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool RequestWindowClose(const std::string &title)
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    const Window window = FindByTitle(display.get(), DefaultRootWindow(display.get()), title);
    if (!window)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XFlush(display.get());
    return true;
}

} // namespace testsupport
