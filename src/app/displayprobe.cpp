#include "app/displayprobe.h"

// Xlib defines macros such as Success and None: it comes last and alone.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <X11/Xlib.h>

namespace {

bool CanConnectWayland()
{
    const char *name = std::getenv("WAYLAND_DISPLAY");
    std::string path = name && *name ? name : "wayland-0";
    if (path[0] != '/') {
        const char *runtimeDir = std::getenv("XDG_RUNTIME_DIR");
        if (!runtimeDir || !*runtimeDir)
            return false;
        path = std::string(runtimeDir) + "/" + path;
    }
    sockaddr_un address {};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The connection stays open until the process ends: an X server whose last
// client leaves resets itself (Xvfb does, started without -noreset), and for
// that moment it would refuse the connection GTK opens next.
struct CDisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};
std::unique_ptr<Display, CDisplayCloser> g_probeDisplay;

bool CanOpenX11Display()
{
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    g_probeDisplay.reset(XOpenDisplay(name));
    return g_probeDisplay != nullptr;
}

} // namespace

bool CanOpenDisplay()
{
    return CanConnectWayland() || CanOpenX11Display();
}

