// USB instruments through the kernel's usbtmc driver: one /dev/usbtmcN per
// USBTMC interface, spoken to with read, write and the driver's ioctls
// (<linux/usb/tmc.h>). The USB wire itself (bulk headers, bTag, control
// requests) is the driver's business; this file is everything above it, and
// the only one of the library that talks to the driver.
//
// What the driver does, and what this file relies on:
// - write(): one call is one message, END on its last byte unless
//   USBTMC_IOCTL_EOM_ENABLE 0 was set for it.
// - read(n): one transfer of the device, at most n bytes; since kernel 4.20
//   a long answer takes several reads and USBTMC_IOCTL_MSG_IN_ATTR bit 0 says
//   whether the last one ended the message. A read of 0 bytes is how the
//   driver drops a malformed answer: an error here, never an empty success.
// - time-outs: USBTMC_IOCTL_SET_TIMEOUT per open file, 100 ms at least; a
//   read or write that runs out fails with ETIMEDOUT. The device then still
//   holds the late answer, so the transfer is aborted
//   (USBTMC_IOCTL_ABORT_BULK_IN / _OUT) before anything else goes out.
// - an ioctl the running kernel does not know fails with EBADRQC (ENOTTY on
//   some): the older behaviour is used instead and the ioctl is not asked
//   again (SET_TIMEOUT, EOM_ENABLE and CONFIG_TERMCHAR came with 4.19,
//   MSG_IN_ATTR with 4.20).
// - ENODEV: the device is gone (unplugged, rebooting).
//
// The driver's own time-out is the only wait: poll() and the character
// device test of fstat() are not used on the node (they tell nothing useful
// for usbtmc, and the lab's mock nodes do not support them).
#include "transport.h"
#include "usbtmc_find.h"
#include "usbtmc_transport.h"

#include "net_io.h"

// <linux/usb/tmc.h> uses _IOW and friends without including them.
#include <sys/ioctl.h>

#include <linux/usb/tmc.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace qvvisa {
namespace {

// read() through a pointer the compiler cannot see through. Built with
// _FORTIFY_SOURCE (Debian's hardening flags, which the package uses), a
// read() into a buffer whose size the compiler knows becomes __read_chk,
// which umockdev's preload (0.17) does not intercept: under the lab's
// launcher the read would go to the mock's placeholder file and hang. The
// pointer reaches libc's plain read(), which the preload wraps, whatever the
// buffer, and behaves the same on a real node
// (tests/visa/fortified_reads_test.sh checks the compiled transport).
ssize_t (*volatile const g_plainRead)(int, void *, std::size_t) = ::read;

// The driver refuses shorter time-outs.
constexpr ViUInt32 kMinDriverTimeoutMs = 100;
// One read asks the device for at most this much; END says when more follows.
constexpr std::size_t kMaxReadChunk = 1 << 20;

bool unknownIoctl(int err) { return err == EBADRQC || err == ENOTTY || err == EINVAL; }

std::string errnoText(int err) {
    return err == 0 ? std::string("unknown error (errno 0)") : std::string(std::strerror(err));
}

class UsbtmcTransport : public Transport {
public:
    UsbtmcTransport(Fd fd, std::string where, bool termCharCapable)
        : m_fd(std::move(fd)), m_where(std::move(where)), m_termCharCapable(termCharCapable) {}

    ViStatus write(const ViByte *data, std::size_t len, bool end, ViUInt32 stepTimeoutMs,
                   std::size_t &written) override {
        written = 0;
        ViStatus status = setTimeout(stepTimeoutMs);
        if (status != VI_SUCCESS)
            return status;
        const bool withoutEnd = !end && setEom(false);
        // One write() is one message: the driver takes it whole or fails.
        // What it did not take cannot follow in another write (that would be
        // a message of its own, END and all).
        ssize_t n;
        int err;
        do {
            n = ::write(m_fd.get(), data, len);
            err = errno;
        } while (n < 0 && err == EINTR);
        if (n < 0) {
            if (err == ETIMEDOUT)
                abortTransfer(USBTMC_IOCTL_ABORT_BULK_OUT);
            status = fail(err, "write");
        } else {
            written = static_cast<std::size_t>(n);
            if (written < len)
                status = failWith(VI_ERROR_IO, m_where + ": the driver took " + std::to_string(written) + " of " +
                                                   std::to_string(len) + " bytes of the message");
        }
        if (withoutEnd)
            setEom(true);
        return status;
    }

    ViStatus receive(std::size_t maxBytes, const ReadOptions &options, const Deadline &deadline,
                     Chunk &out) override {
        if (deadline.expired())
            return failWith(VI_ERROR_TMO, m_where + ": time-out before the device answered");
        ViStatus status = setTimeout(deadline.remainingMs());
        if (status == VI_SUCCESS)
            status = setTermChar(options);
        if (status != VI_SUCCESS)
            return status;
        const std::size_t want = std::max<std::size_t>(1, std::min(maxBytes, kMaxReadChunk));
        std::string buffer(want, '\0');
        ssize_t n;
        int err;
        do {
            n = g_plainRead(m_fd.get(), &buffer[0], want);
            err = errno;
        } while (n < 0 && err == EINTR);
        if (n < 0) {
            if (err == ETIMEDOUT)
                abortTransfer(USBTMC_IOCTL_ABORT_BULK_IN);
            return fail(err, "read");
        }
        if (n == 0)
            return failWith(VI_ERROR_IO, m_where + ": the device's answer was empty (the driver drops a malformed "
                                                   "answer this way)");
        buffer.resize(static_cast<std::size_t>(n));
        out.data = std::move(buffer);
        out.end = messageEnded(static_cast<std::size_t>(n), want);
        return VI_SUCCESS;
    }

    ViStatus readStb(const Deadline &deadline, ViUInt16 &stb) override {
        ViStatus status = setTimeout(deadline.remainingMs());
        if (status != VI_SUCCESS)
            return status;
        __u8 value = 0;
        const int err = call(USBTMC488_IOCTL_READ_STB, &value);
        if (err != 0)
            return fail(err, "status byte read");
        stb = value;
        return VI_SUCCESS;
    }

    ViStatus clear(const Deadline &deadline) override {
        ViStatus status = setTimeout(deadline.remainingMs());
        if (status != VI_SUCCESS)
            return status;
        const int err = call(USBTMC_IOCTL_CLEAR, nullptr);
        return err == 0 ? VI_SUCCESS : fail(err, "device clear");
    }

private:
    // 0 or the errno of an ioctl, retried when a signal cut it short.
    int call(unsigned long request, void *arg) {
        for (;;) {
            if (::ioctl(m_fd.get(), request, arg) == 0)
                return 0;
            const int err = errno;
            if (err != EINTR)
                return err;
        }
    }

    ViStatus fail(int err, const char *what) {
        return failWith(usbtmcStatus(err), m_where + ": " + what + " failed: " + errnoText(err));
    }

    // Before 4.19 the driver has no say over its time-out (5 s): reads and
    // writes then wait that long, whatever the session's time-out.
    ViStatus setTimeout(ViUInt32 ms) {
        __u32 value = ms == VI_TMO_INFINITE ? UINT_MAX : std::max(ms, kMinDriverTimeoutMs);
        if (value == m_timeoutMs || !m_hasTimeoutIoctl)
            return VI_SUCCESS;
        const int err = call(USBTMC_IOCTL_SET_TIMEOUT, &value);
        if (err == EBADRQC || err == ENOTTY) {
            m_hasTimeoutIoctl = false;
            return VI_SUCCESS;
        }
        if (err != 0)
            return fail(err, "setting the time-out");
        m_timeoutMs = value;
        return VI_SUCCESS;
    }

    // False when the kernel has no say over END (before 4.19): the message
    // then ends with the write anyway.
    bool setEom(bool on) {
        if (!m_hasEomControl)
            return false;
        __u8 value = on ? 1 : 0;
        const int err = call(USBTMC_IOCTL_EOM_ENABLE, &value);
        if (err != 0 && unknownIoctl(err))
            m_hasEomControl = false;
        return err == 0;
    }

    // The device stops a transfer at the termination character too, where
    // its interface says it can; the read loop above stops there anyway.
    ViStatus setTermChar(const ReadOptions &options) {
        const bool on = options.termCharEnabled && m_termCharCapable && m_hasTermCharIoctl;
        if (on == m_termCharOn && (!on || options.termChar == m_termChar))
            return VI_SUCCESS;
        usbtmc_termchar value{options.termChar, static_cast<__u8>(on ? 1 : 0)};
        const int err = call(USBTMC_IOCTL_CONFIG_TERMCHAR, &value);
        if (err != 0) {
            if (!unknownIoctl(err))
                return fail(err, "setting the termination character");
            m_hasTermCharIoctl = false; // before 4.19: the read loop alone stops there
            return VI_SUCCESS;
        }
        m_termCharOn = on;
        m_termChar = options.termChar;
        return VI_SUCCESS;
    }

    // Whether the read that returned `got` of `asked` bytes ended the message.
    bool messageEnded(std::size_t got, std::size_t asked) {
        if (m_hasMsgInAttr) {
            __u8 attr = 0;
            const int err = call(USBTMC_IOCTL_MSG_IN_ATTR, &attr);
            if (err == 0)
                return (attr & 1) != 0;
            m_hasMsgInAttr = false;
        }
        // Before 4.20 the driver read on until END or the count: a read that
        // came back short ended the message, a full one may go on.
        return got < asked;
    }

    // After a time-out the device still holds the transfer (a late answer
    // would open the next read): it is aborted now. A failure here leaves
    // the first error standing.
    void abortTransfer(unsigned long request) {
        const int err = call(request, nullptr);
        (void)err;
    }

    Fd m_fd;
    std::string m_where;
    bool m_termCharCapable;
    __u32 m_timeoutMs = 0; // what the driver has now; 0: not set yet
    bool m_termCharOn = false;
    unsigned char m_termChar = '\n';
    bool m_hasTimeoutIoctl = true;
    bool m_hasEomControl = true;
    bool m_hasTermCharIoctl = true;
    bool m_hasMsgInAttr = true;
};

} // namespace

ViStatus usbtmcStatus(int err) {
    switch (err) {
    case ETIMEDOUT: return VI_ERROR_TMO;
    case ENODEV:
    case ESHUTDOWN:
    case ENXIO: return VI_ERROR_CONN_LOST;
    case EACCES:
    case EPERM: return VI_ERROR_NPERMISSION;
    case EBUSY: return VI_ERROR_RSRC_BUSY;
    case ENOMEM: return VI_ERROR_ALLOC;
    default: return VI_ERROR_IO;
    }
}

std::string usbtmcPermissionHelp(const std::string &node) {
    return "permission denied on " + node +
           ": this account may not open the instrument. Install the udev rule " + kUsbtmcUdevRule +
           " (package tindra-visa) and plug the instrument in again, or have the administrator give your "
           "account a group rule for usbtmc nodes (such as the plugdev group)";
}

std::vector<std::string> listUsbtmcResources() {
    std::vector<std::string> resources;
    for (const UsbtmcNode &node : findUsbtmcNodes()) {
        std::string resource = usbtmcResource(node);
        if (!resource.empty())
            resources.push_back(std::move(resource));
    }
    return resources;
}

ViStatus openUsbtmcTransport(const ResourceName &rsrc, const Deadline &, const OpenOptions &,
                             std::unique_ptr<Transport> &out, std::string &why) {
    UsbtmcNode node;
    if (!findUsbtmcNode(rsrc, node)) {
        why = "no USB instrument " + expandedName(rsrc) +
              " is present (none of the kernel's usbtmc devices has these ids and serial number)";
        return VI_ERROR_RSRC_NFOUND;
    }
    int fd;
    do {
        fd = ::open(node.node.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const int err = errno;
    if (fd < 0) {
        switch (err) {
        case EACCES:
        case EPERM:
            why = usbtmcPermissionHelp(node.node);
            return VI_ERROR_NPERMISSION;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            // Unplugged between the look-up and the open.
            why = node.node + " is gone: " + errnoText(err);
            return VI_ERROR_RSRC_NFOUND;
        default:
            why = "cannot open " + node.node + ": " + errnoText(err);
            return usbtmcStatus(err);
        }
    }
    out = std::make_unique<UsbtmcTransport>(Fd(fd), expandedName(rsrc) + " (" + node.node + ")", node.termCharCapable);
    return VI_SUCCESS;
}

} // namespace qvvisa
