/*
 * Looks at the X display through Xlib connections of its own, apart from the toolkit's, to find
 * top-level windows by title and owning process, read their position, move or close them, read
 * screen pixels and notice an open popup. Lookup either walks the whole window tree recursively
 * (FindWindow, for waiting and closing) or looks only at the root's direct children that are shown
 * (ShownWindows, for position, moving and titles). Each function holds an IgnoreXErrors before its
 * first request, because windows of other programs may go away during a walk. PopupShown keeps one
 * connection open for the whole process; every other function opens one and closes it on return.
 */
#include "xwindow.h"

#include "process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace testsupport {

namespace {

struct DisplayCloser {
    // Closes the connection when a DisplayPtr goes out of scope, on every early return as well.
    void operator()(Display *d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Windows of other programs come and go while we walk the tree: a request
// about one that just went fails with BadWindow, which Xlib's default handler
// answers by ending the process. Such failures are ignored while this lives;
// the handler before it (the toolkit's, in window tests) comes back after.
// Xlib has one handler for the whole process, and tests look from several
// threads at once: the handler stays until the last of them is done.
class IgnoreXErrors {
public:
    explicit IgnoreXErrors(Display *display) : m_display(display)
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        // Only the first user at a time installs the handler and saves the one before it; any
        // further user just adds to the count.
        if (s_users++ == 0)
            s_previous = XSetErrorHandler(Ignore);
    }
    ~IgnoreXErrors()
    {
        // XSync first makes the server answer every request sent so far, so their errors still
        // reach the ignoring handler before it can be taken away.
        XSync(m_display, False);
        const std::lock_guard<std::mutex> lock(s_mutex);
        // The last user to leave puts back the handler the first one saved.
        if (--s_users == 0)
            XSetErrorHandler(s_previous);
    }
    IgnoreXErrors(const IgnoreXErrors &) = delete;
    IgnoreXErrors &operator=(const IgnoreXErrors &) = delete;

private:
    static int Ignore(Display *, XErrorEvent *) { return 0; }
    Display *m_display;
    static inline std::mutex s_mutex;
    static inline int s_users = 0;
    static inline XErrorHandler s_previous = nullptr;
};

pid_t WindowPid(Display *display, Window window)
{
    // With only_if_exists True, an atom that no client has made yet is not created; no window can
    // then carry the property, and 0 comes back.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    pid_t pid = 0;
    // Asks for one item of type CARDINAL; Xlib hands format-32 data back as an array of long,
    // hence the read as unsigned long.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
            &data) == Success && data) {
        if (format == 32 && count == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long *>(data));
        XFree(data);
    }
    // 0 stands for unknown; callers compare the result with a real process id, so a window without
    // the property never matches.
    return pid;
}

// Depth-first: each child is checked by name and process, then its own subtree, and the walk stops
// at the first match. Going below the root's children also finds a client window that a window
// manager's frame holds.
Window FindWindow(Display *display, Window parent, pid_t pid, const std::string &title)
{
    Window root = 0, parentOut = 0, *children = nullptr;
    unsigned count = 0;
    // A window that has just gone makes XQueryTree fail, and that branch yields nothing.
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name && WindowPid(display, children[i]) == pid)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = FindWindow(display, children[i], pid, title);
    }
    if (children)
        XFree(children);
    return found;
}

bool IsShown(Display *display, Window window)
{
    XWindowAttributes attributes{};
    // IsViewable needs the window and all its ancestors mapped; a failed query, such as for a
    // window that is gone, counts as not shown.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Shown windows of `pid` right below the root, with their titles.
std::vector<std::pair<Window, std::string>> ShownWindows(Display *display, pid_t pid)
{
    std::vector<std::pair<Window, std::string>> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // Unlike FindWindow, this does not go below the root's direct children.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        char *name = nullptr;
        if (WindowPid(display, children[i]) == pid && IsShown(display, children[i])) {
            const bool named = XFetchName(display, children[i], &name) && name;
            // A window without a name is kept with an empty title, so it still shows up in
            // ShownWindowTitles.
            found.emplace_back(children[i], named ? name : "");
            if (name)
                XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

Window ShownWindow(Display *display, pid_t pid, const std::string &title)
{
    for (const auto &[window, name] : ShownWindows(display, pid))
        if (name == title)
            return window;
    return 0;
}

} // namespace

bool WaitForWindow(pid_t pid, const std::string &title, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A display serving many test programs at once may turn a connection
    // away for a moment: that is no answer yet.
    DisplayPtr display(XOpenDisplay(nullptr));
    // Tries again every 50 ms; the same deadline also bounds the search for the window below.
    while (!display) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        display.reset(XOpenDisplay(nullptr));
    }
    IgnoreXErrors ignore(display.get());
    // The tree is walked again each round, since the window may appear at any time; the deadline
    // is checked only after a search has failed.
    while (!FindWindow(display.get(), DefaultRootWindow(display.get()), pid, title)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool RequestWindowClose(pid_t pid, const std::string &title)
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    IgnoreXErrors ignore(display.get());
    const Window window = FindWindow(display.get(), DefaultRootWindow(display.get()), pid, title);
    if (!window)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // The close request a window manager sends: a WM_PROTOCOLS client message whose first item is
    // the WM_DELETE_WINDOW atom.
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the event goes to the client that created the window, which is the
    // program under test.
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    // Flush sends the message now, with no reply to wait for.
    XFlush(display.get());
    return true;
}

std::vector<std::uint32_t> ReadScreen(int x, int y, int width, int height)
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display || width <= 0 || height <= 0)
        return {};
    Display *d = display.get();
    IgnoreXErrors ignore(d);
    // A rectangle reaching off the screen is an X protocol error, which would
    // end the test program.
    const int screen = DefaultScreen(d);
    // Example: on a 1920x1080 screen, x 1900 with width 40 is refused, because 1900 + 40 = 1940 is
    // more than 1920.
    if (x < 0 || y < 0 || x + width > DisplayWidth(d, screen) || y + height > DisplayHeight(d, screen))
        return {};
    XImage *image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
        static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    // Pixel values become colours through the screen's colour map, whatever
    // the display's depth.
    std::map<unsigned long, std::uint32_t> colours;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            colours[XGetPixel(image, col, row)] = 0;
    std::vector<XColor> query;
    for (const auto &entry : colours) {
        XColor c{};
        c.pixel = entry.first;
        query.push_back(c);
    }
    XQueryColors(d, DefaultColormap(d, screen), query.data(), static_cast<int>(query.size()));
    for (const XColor &c : query)
        colours[c.pixel] = (std::uint32_t(c.red >> 8) << 16) | (std::uint32_t(c.green >> 8) << 8) | (c.blue >> 8);

    std::vector<std::uint32_t> rgb;
    rgb.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            rgb.push_back(colours[XGetPixel(image, col, row)]);
    XDestroyImage(image);
    return rgb;
}

std::optional<std::pair<int, int>> WindowPosition(pid_t pid, const std::string &title)
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return std::nullopt;
    IgnoreXErrors ignore(display.get());
    const Window window = ShownWindow(display.get(), pid, title);
    int x = 0, y = 0;
    Window child = 0;
    // Translating the window's own point (0, 0) into root coordinates gives its top-left corner on
    // the screen.
    if (!window || !XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), 0, 0, &x, &y,
                       &child))
        return std::nullopt;
    return std::make_pair(x, y);
}

bool MoveWindowTo(pid_t pid, const std::string &title, int x, int y)
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    IgnoreXErrors ignore(display.get());
    const Window window = ShownWindow(display.get(), pid, title);
    if (!window)
        return false;
    XMoveWindow(display.get(), window, x, y);
    // XSync waits until the server has processed the move, so any error it causes is still ignored
    // before the handler goes.
    XSync(display.get(), False);
    return true;
}

std::vector<std::string> ShownWindowTitles(pid_t pid)
{
    std::vector<std::string> titles;
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return titles;
    IgnoreXErrors ignore(display.get());
    for (const auto &entry : ShownWindows(display.get(), pid))
        titles.push_back(entry.second);
    return titles;
}

bool PopupShown()
{
    // Asked many times while a test waits: one connection serves them all.
    static Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    IgnoreXErrors ignore(display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    bool shown = false;
    // Stops at the first child that looks like a popup.
    for (unsigned int i = 0; i < count && !shown; ++i) {
        XWindowAttributes attributes;
        // The toolkit keeps helper windows of its own mapped: input-only, or
        // off the screen. They show nothing.
        shown = XGetWindowAttributes(display, children[i], &attributes) && attributes.override_redirect &&
                attributes.map_state == IsViewable && attributes.c_class == InputOutput &&
                attributes.x + attributes.width > 0 && attributes.y + attributes.height > 0;
    }
    if (children)
        XFree(children);
    return shown;
}

std::optional<int> CloseWindowAndWait(Process &program, const std::string &title)
{
    // Each round sends the close again and waits up to two seconds for the exit, until kHangLimit
    // has passed since the first try. A failed request, for example when the window is already
    // gone, does not end the loop, and nothing comes back if the program is still running when the
    // limit is reached.
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    std::optional<int> status;
    while (!status && std::chrono::steady_clock::now() < end) {
        RequestWindowClose(program.Pid(), title);
        status = program.Wait(std::chrono::seconds(2));
    }
    return status;
}

} // namespace testsupport
