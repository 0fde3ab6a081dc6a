#include "privatedisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

pid_t g_xvfb = -1;

void StopXvfb()
{
    if (g_xvfb <= 0)
        return;
    ::kill(g_xvfb, SIGTERM);
    ::waitpid(g_xvfb, nullptr, 0);
    g_xvfb = -1;
}

// How long Xvfb may take to accept clients: only a hang takes longer (a
// dead Xvfb closes the pipe, which ends the wait at once).
constexpr int kXvfbStartLimitMs = 90000;

// Reads the display number Xvfb writes once it accepts clients.
std::string ReadDisplayNumber(int fd)
{
    std::string number;
    for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        if (::poll(&ready, 1, kXvfbStartLimitMs) <= 0)
            return {};
        char c;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            return number;
        number += c;
    }
}

// Starts Xvfb on a display number it picks; the number, or empty when it
// died first (it has then said why on stderr).
std::string StartXvfb()
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        std::perror("pipe");
        return {};
    }
    const pid_t parent = ::getpid();
    g_xvfb = ::fork();
    if (g_xvfb < 0) {
        std::perror("fork");
        return {};
    }
    if (g_xvfb == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        ::close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
            "-noreset", static_cast<char *>(nullptr));
        std::fprintf(stderr, "cannot run Xvfb: %s\n", std::strerror(errno));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    const std::string number = ReadDisplayNumber(pipeFds[0]);
    ::close(pipeFds[0]);
    if (number.empty())
        StopXvfb();
    return number;
}

} // namespace

bool UsePrivateDisplay()
{
    const char *choice = std::getenv("TINDRA_TEST_DISPLAY");
    if (choice && std::strcmp(choice, "shared") == 0)
        return true;
    // Xvfb now and then fails to build its keyboard map when many start at
    // once ("Failed to activate virtual core keyboard"): that is the start
    // of the display, not anything under test, so it is started afresh.
    constexpr int kXvfbStarts = 3;
    std::string number;
    for (int start = 1; start <= kXvfbStarts && number.empty(); ++start) {
        number = StartXvfb();
        if (number.empty())
            std::fprintf(stderr, "Xvfb gave no display number (start %d of %d)\n", start, kXvfbStarts);
    }
    if (number.empty())
        return false;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    std::atexit(StopXvfb);
    return true;
}

} // namespace testsupport
